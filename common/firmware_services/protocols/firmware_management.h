// The firmware-management protocol that capsule payloads are delivered to.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID = {
    0x86C77A67, 0x0B97, 0x4633, {0xA1, 0x87, 0x49, 0x10, 0x4D, 0x06, 0x85, 0xC7}};
