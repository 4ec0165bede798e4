// Names of the status values, as the "r" conversion prints them.
#pragma once

#include "common/firmware_services/efi_types.h"

// The name of success, warnings 1 to 5 and errors 1 to 33; nullptr for every other value.
const CHAR8* StatusText(EFI_STATUS Status);
