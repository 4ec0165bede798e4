// ExitBootServices as an operating-system loader calls it: with the key of a fresh memory map.
#pragma once

#include "common/firmware_services/efi_types.h"

// Nothing may be printed between the map and the call; on success boot services are gone.
// MapKey receives the key of the map the call was made with.
EFI_STATUS ExitBootServicesForReal(EFI_HANDLE ImageHandle, UINTN* MapKey);
