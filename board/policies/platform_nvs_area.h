// The platform's ACPI NVS area protocol; its first member is the area's address.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID PlatformNvsAreaProtocol = {
    0xC77AE556, 0x40A3, 0x41C0, {0xAC, 0xE6, 0x71, 0x43, 0x8C, 0x60, 0xF8, 0x71}};
