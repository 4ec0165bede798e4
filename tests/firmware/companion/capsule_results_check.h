// In the boot after the capsule road's reset: the result records, CapsuleLast, the capsule
// directory, the backup file and OsIndications as the capsule driver left them.
#pragma once

#include "tests/firmware/companion/companion_command.h"

// One check per record and per fact; each record is also printed decoded, field by field, for
// the test to compare with the capsule it built.
VOID CheckCapsuleResults(UINTN RecordCount);

// "capsule-check N": the checks for N records (Capsule0000 on), then their summary.
EFI_STATUS CompanionCapsuleCheck(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
