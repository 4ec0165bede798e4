// The first image descriptor of a firmware-management instance, read with GetImageInfo's two
// calls (size, then the descriptors). The descriptors are outside data: only what the instance
// says it wrote, and no more than was allocated, is read.
#pragma once

#include "common/firmware_services/protocols/firmware_management.h"

struct FMP_FIRST_IMAGE {
  EFI_GUID ImageTypeId;
  UINT32 DescriptorVersion;
  BOOLEAN HasHardwareInstance; // the descriptor carries one (version 3 and later) and it was read
  UINT64 HardwareInstance;
};

// EFI_SUCCESS only with the first descriptor's fields in Out; EFI_OUT_OF_RESOURCES when the
// buffer could not be had; EFI_INVALID_PARAMETER when the instance reported no descriptor that
// could be read; EFI_NOT_FOUND when it answered the size query with success (so wrote none);
// otherwise the instance's own error. On any error Out is left unset and must not be read.
EFI_STATUS FmpFirstImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp, FMP_FIRST_IMAGE* Out);
