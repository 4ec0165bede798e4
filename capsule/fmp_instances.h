// The firmware-management instances a capsule's payloads go to.
#pragma once

#include "common/firmware_services/efi_types.h"

// Handles that carried the firmware-management protocol after a capsule's embedded drivers
// were started.
extern EFI_HANDLE* mFmpHandlesNow;
extern UINTN mFmpHandleCountNow;

// The next handle of mFmpHandlesNow, from *Position on, whose first image descriptor has
// ImageTypeId Type and, when HardwareInstance is not 0, that hardware instance; *Position is
// moved past it. None when no further instance matches.
EFI_HANDLE FindFmpInstance(UINTN* Position, const EFI_GUID* Type, UINT64 HardwareInstance);
// Uninstalls the instances that are in mFmpHandlesNow but were not there when the pass began,
// then frees mFmpHandlesNow.
VOID RemoveAddedFmpInstances();
