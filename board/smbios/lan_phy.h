// The LAN PHY identifier, read from the on-board Ethernet controller (bus 0, device 31,
// function 6) over its MDI interface, with the controller's software semaphore held.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN LAN_DEVICE = 31;
inline constexpr UINTN LAN_FUNCTION = 6;

// Ethernet controller registers, offsets from its memory base.
inline constexpr UINTN LAN_DEVICE_CONTROL = 0x0000;
inline constexpr UINTN LAN_EXTENDED_CONTROL = 0x0018;
inline constexpr UINTN LAN_MDI_CONTROL = 0x0020;
inline constexpr UINTN LAN_SOFTWARE_SEMAPHORE = 0x0F00;

// Reads the PHY identifier word into *PhyId (which the caller presets to 0). EFI_NOT_FOUND
// when no function answers; EFI_DEVICE_ERROR when it is no Ethernet controller, has no memory
// base or its PHY does not answer; EFI_TIMEOUT when the semaphore or an MDI access times out.
// The controller's power state and command byte are restored on every path.
EFI_STATUS ReadLanPhyVersion(UINT16* PhyId);
// The PHY query on the controller at Base; EFI_INVALID_PARAMETER for a base below 0x1000.
EFI_STATUS QueryLanPhyId(UINT32 Base, UINT16* PhyId);
// Waits, up to 4000 reads 50 us apart, for the ready bit of MDI control.
EFI_STATUS WaitMdioReady(UINT32 Base);
