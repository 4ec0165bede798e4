// The PXE base-code protocol; the board driver watches only for its installation.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID EFI_PXE_BASE_CODE_PROTOCOL_GUID = {
    0x03C4E603, 0xAC28, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
