// Lengths of UCS-2 texts the capsule driver is handed, always within a bound.
#pragma once

#include "common/firmware_services/efi_types.h"

// Characters before the first NUL among the first MaxCharacters; MaxCharacters when there is
// none among them.
UINTN Ucs2LengthBounded(const CHAR16* Text, UINTN MaxCharacters);
