// The firmware-management protocol's function table and the image descriptor its GetImageInfo
// reports, as the board driver reads them for its firmware inventory.
#pragma once

#include "common/firmware_services/protocols/firmware_management.h"

// Naturally aligned, as the firmware lays it out.
struct EFI_FIRMWARE_IMAGE_DESCRIPTOR {
  UINT8 ImageIndex;
  EFI_GUID ImageTypeId;
  UINT64 ImageId;
  CHAR16* ImageIdName;
  UINT32 Version;
  CHAR16* VersionName;
  UINTN Size;
  UINT64 AttributesSupported;
  UINT64 AttributesSetting;
  UINT64 Compatibilities;
  UINT32 LowestSupportedImageVersion;
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus;
  UINT64 HardwareInstance;
  UINT64 Dependencies; // EFI_FIRMWARE_IMAGE_DEP pointer, descriptor version 4
};
static_assert(offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageTypeId) == 4);
static_assert(offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageId) == 24);
static_assert(sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) == 120);

struct EFI_FIRMWARE_MANAGEMENT_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE_INFO)(
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINTN* ImageInfoSize,
    EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo, UINT32* DescriptorVersion, UINT8* DescriptorCount,
    UINTN* DescriptorSize, UINT32* PackageVersion, CHAR16** PackageVersionName);

// Only the first slot is called by the board driver; the others keep the table's size.
struct EFI_FIRMWARE_MANAGEMENT_PROTOCOL {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE_INFO GetImageInfo;
  VOID* GetImage;
  VOID* SetImage;
  VOID* CheckImage;
  VOID* GetPackageInfo;
  VOID* SetPackageInfo;
};
static_assert(sizeof(EFI_FIRMWARE_MANAGEMENT_PROTOCOL) == 48);
