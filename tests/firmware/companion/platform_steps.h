// The two commands of a plain run: "prepare" before the drivers load (probes and the HOB list
// copy) and "run" after them (the platform's milestones and events, then the checks).
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionPrepare(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
EFI_STATUS CompanionRun(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
