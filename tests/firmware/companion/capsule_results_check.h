// In the boot after the capsule road's reset: the result records, CapsuleLast, the capsule
// directory, the backup file and OsIndications as the capsule driver left them.
#pragma once

#include "tests/firmware/companion/companion_command.h"

// One check per record and per fact; each record is also printed decoded, field by field, for
// the test to compare with the capsule it built.
VOID CheckCapsuleResults(UINTN RecordCount, const COMPANION_ARGUMENTS* Arguments);

// "capsule-check N FILE...": the checks for N records (Capsule0000 on) and for each capsule
// file named that it is gone, the directory as it now reads, then the summary.
EFI_STATUS CompanionCapsuleCheck(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
