// GetImageInfo's two calls, and the first descriptor read through the bounded reader.
#include "common/helpers/fmp_image_info.h"

#include "common/base/bounded_reader.h"
#include "common/helpers/pool.h"

EFI_STATUS FmpFirstImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp, FMP_FIRST_IMAGE* Out) {
  UINTN InfoSize = 0;
  UINT32 DescriptorVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  UINT32 PackageVersion = 0;
  CHAR16* PackageVersionName = nullptr;
  EFI_STATUS Status =
      Fmp->GetImageInfo(Fmp, &InfoSize, nullptr, &DescriptorVersion, &DescriptorCount,
                        &DescriptorSize, &PackageVersion, &PackageVersionName);
  if (PackageVersionName != nullptr) {
    PoolFree(PackageVersionName);
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // a size query answered with success wrote no descriptor: there is nothing to read
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  VOID* Info = PoolAllocate(InfoSize);
  if (Info == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN Allocated = InfoSize;
  PackageVersionName = nullptr;
  DescriptorCount = 0;
  Status = Fmp->GetImageInfo(Fmp, &InfoSize, static_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR*>(Info),
                             &DescriptorVersion, &DescriptorCount, &DescriptorSize, &PackageVersion,
                             &PackageVersionName);
  if (!EFI_ERROR(Status)) {
    // An instance may claim to have written more than it was given: read no further than both.
    const BOUNDED_READER First = MakeReader(Info, InfoSize < Allocated ? InfoSize : Allocated);
    Out->DescriptorVersion = DescriptorVersion;
    Out->HardwareInstance = 0;
    Out->HasHardwareInstance =
        DescriptorVersion >= 3 &&
        ReaderRead64(&First, offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, HardwareInstance),
                     &Out->HardwareInstance);
    if (DescriptorCount == 0 ||
        !ReaderReadBytes(&First, offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageTypeId),
                         &Out->ImageTypeId, sizeof(Out->ImageTypeId))) {
      Status = EFI_INVALID_PARAMETER;
    }
  }
  if (PackageVersionName != nullptr) {
    PoolFree(PackageVersionName);
  }
  PoolFree(Info);
  return Status;
}
