// The sample firmware-management instance: one version-3 descriptor, and a SetImage that keeps a
// record of every image it receives in place of writing flash.
#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/FmpSampleDxe/fmp_sample.h"
#include "tests/firmware/drivers/FmpSampleDxe/fmp_sample_internal.h"

namespace {

// Implements a firmware-management instance that describes one image and stores received images as
// variables instead of flashing them. A caller learns the descriptor size and contents from
// FmpSampleGetImageInfo, then delivers an image to FmpSampleSetImage, which hands it to
// WriteImageRecord and reports progress around that call. Both methods accept only mFmpSample as
// This. The other four entries answer EFI_UNSUPPORTED, so that callers find a callable function in
// every slot.
constexpr UINT32 kDescriptorVersion = 3;
constexpr UINT32 kPackageVersionUnsupported = 0xFFFFFFFF;
constexpr UINT64 kImageAttributeImageUpdatable = 0x1;
// The first value is reported before the record is written, the others after it was written
// successfully.
constexpr UINT32 kProgressSteps[] = {25, 50, 75, 100};

// The descriptor hands out pointers to these two names, so they need static storage; the package
// name is copied instead.
const CHAR16 kImageIdName[] = u"FmpSampleDxe image";
const CHAR16 kVersionName[] = u"1";
const CHAR16 kPackageName[] = u"FmpSampleDxe";

// Works in two calls: the first, with a size of 0, learns the space needed, and the second passes
// a large enough buffer and gets the descriptor.
EFI_STATUS EFIAPI FmpSampleGetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This,
                                        UINTN* ImageInfoSize,
                                        EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo,
                                        UINT32* DescriptorVersion, UINT8* DescriptorCount,
                                        UINTN* DescriptorSize, UINT32* PackageVersion,
                                        CHAR16** PackageVersionName) {
  if (This != &mFmpSample || ImageInfoSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // This comes before the other pointer checks so that a size query may leave all the remaining
  // arguments null.
  if (*ImageInfoSize < sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR)) {
    *ImageInfoSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (ImageInfo == nullptr || DescriptorVersion == nullptr || DescriptorCount == nullptr ||
      DescriptorSize == nullptr || PackageVersion == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The package name is the caller's to free, so it is a pool copy.
  if (PackageVersionName != nullptr) {
    CHAR16* Name = nullptr;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(kPackageName),
                                    reinterpret_cast<VOID**>(&Name)))) {
      // No output has been written at this point, so the caller's buffers are unchanged. Nothing
      // after the allocation can fail, so the copy cannot leak.
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Name, kPackageName, sizeof(kPackageName));
    *PackageVersionName = Name;
  }
  // Descriptor fields not assigned below go out as zero rather than as leftover buffer contents.
  ZeroMem(ImageInfo, sizeof(*ImageInfo));
  ImageInfo->ImageIndex = FMP_SAMPLE_IMAGE_INDEX;
  ImageInfo->ImageTypeId = gFmpSampleImageTypeGuid;
  ImageInfo->ImageId = 1;
  // The cast serves the descriptor's non-const field; the text stays constant and must not be
  // written or freed by the caller.
  ImageInfo->ImageIdName = const_cast<CHAR16*>(kImageIdName);
  ImageInfo->Version = 1;
  ImageInfo->VersionName = const_cast<CHAR16*>(kVersionName);
  ImageInfo->AttributesSupported = kImageAttributeImageUpdatable;
  // The setting repeats a bit that is also marked as supported, since a setting has meaning only
  // for supported attributes.
  ImageInfo->AttributesSetting = kImageAttributeImageUpdatable;
  ImageInfo->HardwareInstance = FMP_SAMPLE_HARDWARE_INSTANCE;
  *ImageInfoSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *DescriptorVersion = kDescriptorVersion;
  *DescriptorCount = 1;
  *DescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *PackageVersion = kPackageVersionUnsupported;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpSampleGetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL*, UINT8, VOID*, UINTN*) {
  return EFI_UNSUPPORTED;
}

// Any image index is taken and kept in the record, so a capsule's index can be checked later.
EFI_STATUS EFIAPI FmpSampleSetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex,
                                    const VOID* Image, UINTN ImageSize, const VOID* VendorCode,
                                    EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                                    CHAR16** AbortReason) {
  (void)AbortReason;
  // A null image is accepted with size 0 and leads to a record that holds only the header.
  if (This != &mFmpSample || (Image == nullptr && ImageSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Progress != nullptr) {
    Progress(kProgressSteps[0]);
  }
  // Only the presence of vendor code is passed on; its contents are not read.
  const EFI_STATUS Status = WriteImageRecord(ImageIndex, Image, ImageSize, VendorCode != nullptr);
  // After a failed write progress stays at 25, so a caller never sees 100 for an image that was
  // not recorded.
  if (Progress != nullptr && !EFI_ERROR(Status)) {
    // Starts at 1 because step 0 was reported before the write; the calls made here are 50, 75 and
    // 100.
    for (UINTN Step = 1; Step < sizeof(kProgressSteps) / sizeof(kProgressSteps[0]); Step++) {
      Progress(kProgressSteps[Step]);
    }
  }
  return Status;
}

EFI_STATUS EFIAPI FmpSampleCheckImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL*, UINT8, const VOID*, UINTN,
                                      UINT32*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FmpSampleGetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL*, UINT32*, CHAR16**,
                                          UINT32*, UINT64*, UINT64*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FmpSampleSetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL*, const VOID*, UINTN,
                                          const VOID*, UINT32, const CHAR16*) {
  return EFI_UNSUPPORTED;
}

} // namespace

// The initializers are positional, so their order must match the protocol structure's members. The
// object has external linkage because the entry point installs it, and the methods above compare
// This with its address.
EFI_FIRMWARE_MANAGEMENT_PROTOCOL mFmpSample = {
    FmpSampleGetImageInfo, FmpSampleGetImage,       FmpSampleSetImage,
    FmpSampleCheckImage,   FmpSampleGetPackageInfo, FmpSampleSetPackageInfo,
};
