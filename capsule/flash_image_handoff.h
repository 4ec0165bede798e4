// Hand-off of a flash-image capsule file to the agent that runs after a warm reset.
#pragma once

#include "common/firmware_services/efi_device_path.h"

// Characters of the record's path field, its NUL included.
inline constexpr UINTN FLASH_IMAGE_PATH_CHARACTERS = 256;

// The value of "FlashUpdateImageName": the partition's hard-drive node, the file's path from
// the partition root, and the file's size.
#pragma pack(push, 1)
struct FLASH_UPDATE_IMAGE_RECORD {
  HARDDRIVE_DEVICE_PATH Partition;
  CHAR16 Path[FLASH_IMAGE_PATH_CHARACTERS];
  UINT16 Zero;
  UINT32 FlashImageSize;
};
#pragma pack(pop)
static_assert(sizeof(FLASH_UPDATE_IMAGE_RECORD) == 560);
static_assert(offsetof(FLASH_UPDATE_IMAGE_RECORD, Path) == 42);
static_assert(offsetof(FLASH_UPDATE_IMAGE_RECORD, FlashImageSize) == 556);

// Writes "EFI/UpdateCapsule/" and mFlashImageName, NUL-ended, into Field (256 characters);
// EFI_BUFFER_TOO_SMALL when that would pass 255 characters before the NUL.
EFI_STATUS BuildFlashImagePath(CHAR16* Field);
// When the scan met a flash-image file: records it in "FlashUpdateImageName" and resets warm.
VOID HandOffFlashImage();
