// "tpm-record": the TPM 2.0 event log and the PCR 7 values the TPM reports, written to the disk
// for the host to parse and replay.
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionTpmRecord(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
