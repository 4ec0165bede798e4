// Protocols whose only meaning is their installation: milestones of the platform's boot.
#pragma once

#include "common/firmware_services/efi_types.h"

// Installed by the platform once its drivers, consoles and mass storage are connected.
inline constexpr EFI_GUID DriversConnectedProtocol = {
    0xDBC9FD21, 0xFAD8, 0x45B0, {0x9E, 0x78, 0x27, 0x15, 0x88, 0x67, 0xCC, 0x93}};

// Installed by the PCI bus driver once enumeration is complete.
inline constexpr EFI_GUID EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID = {
    0x30CFE3E7, 0x3DE1, 0x4586, {0xBE, 0x20, 0xDE, 0xAB, 0xA1, 0xB3, 0xB7, 0x93}};
