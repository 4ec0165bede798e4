// The header that opens every firmware update capsule.
#pragma once

#include "common/firmware_services/efi_types.h"

struct EFI_CAPSULE_HEADER {
  EFI_GUID CapsuleGuid; // selects how the capsule is handled
  UINT32 HeaderSize;    // bytes from the capsule's start to its body
  UINT32 Flags;
  UINT32 CapsuleImageSize; // the whole capsule, header included
};
static_assert(sizeof(EFI_CAPSULE_HEADER) == 28);
static_assert(offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize) == 24);
