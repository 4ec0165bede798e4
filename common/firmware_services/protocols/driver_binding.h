// The driver-binding protocol: a UEFI driver's supported/start/stop members and its version.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID EFI_DRIVER_BINDING_PROTOCOL_GUID = {
    0x18A031AB, 0xB443, 0x4D1A, {0xA5, 0xC0, 0x0C, 0x09, 0x26, 0x1E, 0x9F, 0x71}};

// The three members take controller arguments this system never passes; only Version is read.
struct EFI_DRIVER_BINDING_PROTOCOL {
  VOID* Supported;
  VOID* Start;
  VOID* Stop;
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};
static_assert(offsetof(EFI_DRIVER_BINDING_PROTOCOL, Version) == 24);
static_assert(offsetof(EFI_DRIVER_BINDING_PROTOCOL, DriverBindingHandle) == 40);
