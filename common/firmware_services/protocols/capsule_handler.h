// A capsule handler: whatever protocol is installed under a non-firmware-management capsule's
// own GUID. Only its first member is called, with the capsule and its size.
#pragma once

#include "common/firmware_services/layouts/capsule.h"

typedef EFI_STATUS(EFIAPI* CAPSULE_HANDLER_PROCESS)(VOID* This, const EFI_CAPSULE_HEADER* Capsule,
                                                    UINT32 CapsuleSize);
struct CAPSULE_HANDLER_PROTOCOL {
  CAPSULE_HANDLER_PROCESS ProcessCapsule;
};
