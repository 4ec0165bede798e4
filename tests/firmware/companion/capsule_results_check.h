// In the boot after the capsule road's reset: the result records, CapsuleLast, the capsule
// directory, the backup file and OsIndications as the capsule driver left them.
#pragma once

#include "common/firmware_services/efi_types.h"

// One check per record and per fact; each record is also printed decoded, field by field, for
// the test to compare with the capsule it built.
VOID CheckCapsuleResults(UINTN RecordCount);
