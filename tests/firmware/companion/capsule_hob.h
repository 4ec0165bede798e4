// A capsule left in memory "by the previous boot": a capsule file of the companion's volume read
// into pool memory that outlives the companion, announced by a capsule HOB in a new copy of the
// HOB list, installed before the capsule driver loads.
#pragma once

#include "common/firmware_services/efi_types.h"

EFI_STATUS InstallCapsuleHob(const CHAR16* FileName);
