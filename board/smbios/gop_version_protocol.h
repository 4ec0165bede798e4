// The graphics driver's version protocol, installed by the platform's graphics driver.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID GopVersionProtocol = {
    0x651B7EBD, 0xCE13, 0x41D0, {0x82, 0xE5, 0xA0, 0x63, 0xAB, 0xBE, 0x9B, 0xB6}};
