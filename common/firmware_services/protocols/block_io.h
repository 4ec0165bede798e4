// The block I/O protocol: the driver only asks which handles carry it.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID EFI_BLOCK_IO_PROTOCOL_GUID = {
    0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
