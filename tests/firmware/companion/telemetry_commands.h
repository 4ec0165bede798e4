// The telemetry run's two commands. "telemetry", after both drivers have loaded: the platform
// around the telemetry table (adapters, the error-record store's seeds, "MotherBoardHealth", an
// FPDT), ready to boot and the table's checks, then ExitBootServices for real, the checks of
// what the exit changed, and a cold reset through the runtime services. "telemetry-check", in
// the next boot: what the variables kept.
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionTelemetry(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
EFI_STATUS CompanionTelemetryCheck(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
