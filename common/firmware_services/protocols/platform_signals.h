// Protocols whose only meaning is their installation: milestones of the platform's boot.
#pragma once

#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_types.h"

// Installed by the PCI bus driver once enumeration is complete.
inline constexpr EFI_GUID EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID = {
    0x30CFE3E7, 0x3DE1, 0x4586, {0xBE, 0x20, 0xDE, 0xAB, 0xA1, 0xB3, 0xB7, 0x93}};
