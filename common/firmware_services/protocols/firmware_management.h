// The firmware-management protocol that capsule payloads are delivered to, and its image
// descriptor.
#pragma once

#include "common/firmware_services/efi_types.h"

// Lets an updater list the firmware images of a device and replace them. GetImageInfo comes first:
// its descriptors supply the ImageIndex that the image calls take, and the type and version by
// which a caller picks an image. CheckImage can test a candidate before SetImage writes it.
inline constexpr EFI_GUID EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID = {
    0x86C77A67, 0x0B97, 0x4633, {0xA1, 0x87, 0x49, 0x10, 0x4D, 0x06, 0x85, 0xC7}};

// One image of a device. Fields after Compatibilities exist from the descriptor version named.
struct EFI_FIRMWARE_IMAGE_DESCRIPTOR {
  // Counts from 1, and is the number to pass to GetImage, SetImage and CheckImage.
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
  // A reader checks the reported DescriptorVersion before touching this field or those below it,
  // since an older descriptor ends earlier.
  UINT32 LowestSupportedImageVersion; // version 2
  UINT32 LastAttemptVersion;          // version 3
  UINT32 LastAttemptStatus;           // version 3
  UINT64 HardwareInstance;            // version 3
  VOID* Dependencies;                 // version 4
};
// EFI_GUID needs only 4-byte alignment, so three padding bytes follow ImageIndex. The GUID ends at
// 20, and four more bytes bring ImageId to 24.
static_assert(offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageTypeId) == 4);
static_assert(offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageId) == 24);
static_assert(offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, Compatibilities) == 80);
static_assert(offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, LowestSupportedImageVersion) == 88);
static_assert(offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, HardwareInstance) == 104);
static_assert(sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) == 120);

struct EFI_FIRMWARE_MANAGEMENT_PROTOCOL;
// Completion is a percentage from 0 to 100.
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS)(UINTN Completion);
// Usually called twice: a first call with too small an ImageInfoSize fails with
// EFI_BUFFER_TOO_SMALL and returns the size needed, and the second fills the buffer. Step through
// the result by DescriptorSize, not by sizeof, because the firmware's descriptor version may have
// another length.
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE_INFO)(
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINTN* ImageInfoSize,
    EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo, UINT32* DescriptorVersion, UINT8* DescriptorCount,
    UINTN* DescriptorSize, UINT32* PackageVersion, CHAR16** PackageVersionName);
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE)(
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex, VOID* Image, UINTN* ImageSize);
// Progress may be null when the caller wants no reports. On failure AbortReason may receive a
// string from pool memory, which the caller frees.
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_IMAGE)(
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex, const VOID* Image, UINTN ImageSize,
    const VOID* VendorCode, EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
    CHAR16** AbortReason);
// The verdict comes back in ImageUpdatable, so a successful status alone does not mean that the
// image can be applied.
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_PROTOCOL_CHECK_IMAGE)(
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex, const VOID* Image, UINTN ImageSize,
    UINT32* ImageUpdatable);
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_PACKAGE_INFO)(
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT32* PackageVersion, CHAR16** PackageVersionName,
    UINT32* PackageVersionNameMaxLen, UINT64* AttributesSupported, UINT64* AttributesSetting);
typedef EFI_STATUS(EFIAPI* EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_PACKAGE_INFO)(
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, const VOID* Image, UINTN ImageSize,
    const VOID* VendorCode, UINT32 PackageVersion, const CHAR16* PackageVersionName);

struct EFI_FIRMWARE_MANAGEMENT_PROTOCOL {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE_INFO GetImageInfo;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE GetImage;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_IMAGE SetImage;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_CHECK_IMAGE CheckImage;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_PACKAGE_INFO GetPackageInfo;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_PACKAGE_INFO SetPackageInfo;
};
static_assert(sizeof(EFI_FIRMWARE_MANAGEMENT_PROTOCOL) == 48);
