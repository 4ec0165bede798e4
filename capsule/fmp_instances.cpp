// Search of firmware-management instances by their first image descriptor, and removal of the
// instances a capsule's drivers added. A descriptor list is outside data: only what the
// instance reports it wrote is read.
#include "capsule/fmp_instances.h"

#include "capsule/update_pass.h"
#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

EFI_HANDLE* mFmpHandlesNow = nullptr;
UINTN mFmpHandleCountNow = 0;

// Result of asking one instance: it matches, it does not, or memory ran out.
enum FMP_MATCH { FmpNoMatch, FmpMatch, FmpOutOfMemory };

static FMP_MATCH InstanceMatches(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp, const EFI_GUID* Type,
                                 UINT64 HardwareInstance) {
  UINTN InfoSize = 0;
  UINT32 DescriptorVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  UINT32 PackageVersion = 0;
  CHAR16* PackageVersionName = nullptr;
  EFI_STATUS Status =
      Fmp->GetImageInfo(Fmp, &InfoSize, nullptr, &DescriptorVersion, &DescriptorCount,
                        &DescriptorSize, &PackageVersion, &PackageVersionName);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    PoolFree(PackageVersionName);
    return FmpNoMatch;
  }
  VOID* Info = PoolAllocate(InfoSize);
  if (Info == nullptr) {
    return FmpOutOfMemory;
  }
  UINTN Asked = InfoSize;
  PackageVersionName = nullptr;
  DescriptorCount = 0;
  Status = Fmp->GetImageInfo(Fmp, &InfoSize, static_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR*>(Info),
                             &DescriptorVersion, &DescriptorCount, &DescriptorSize, &PackageVersion,
                             &PackageVersionName);
  FMP_MATCH Match = FmpNoMatch;
  if (!EFI_ERROR(Status) && DescriptorCount > 0) {
    BOUNDED_READER First = MakeReader(Info, InfoSize < Asked ? InfoSize : Asked);
    EFI_GUID ImageTypeId;
    UINT64 Instance = 0;
    if (ReaderReadBytes(&First, offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageTypeId), &ImageTypeId,
                        sizeof(ImageTypeId)) &&
        CompareGuid(&ImageTypeId, Type)) {
      if (HardwareInstance == 0) {
        Match = FmpMatch;
      } else if (DescriptorVersion >= 3 &&
                 ReaderRead64(&First, offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, HardwareInstance),
                              &Instance) &&
                 Instance == HardwareInstance) {
        Match = FmpMatch;
      }
    }
  }
  PoolFree(Info);
  PoolFree(PackageVersionName);
  return Match;
}

EFI_HANDLE FindFmpInstance(UINTN* Position, const EFI_GUID* Type, UINT64 HardwareInstance) {
  for (UINTN I = *Position; I < mFmpHandleCountNow; I++) {
    VOID* Interface;
    if (EFI_ERROR(gBS->HandleProtocol(mFmpHandlesNow[I], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                      &Interface))) {
      continue;
    }
    FMP_MATCH Match = InstanceMatches(static_cast<EFI_FIRMWARE_MANAGEMENT_PROTOCOL*>(Interface),
                                      Type, HardwareInstance);
    if (Match == FmpOutOfMemory) {
      return nullptr;
    }
    if (Match == FmpMatch) {
      *Position = I + 1;
      return mFmpHandlesNow[I];
    }
  }
  return nullptr;
}

static BOOLEAN WasThereAtStart(EFI_HANDLE Handle) {
  for (UINTN I = 0; I < mFmpHandleCountAtStart; I++) {
    if (mFmpHandlesAtStart[I] == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID RemoveAddedFmpInstances() {
  for (UINTN I = 0; I < mFmpHandleCountNow; I++) {
    VOID* Interface;
    if (!WasThereAtStart(mFmpHandlesNow[I]) &&
        !EFI_ERROR(gBS->HandleProtocol(mFmpHandlesNow[I], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                       &Interface))) {
      gBS->UninstallProtocolInterface(mFmpHandlesNow[I], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                      Interface);
    }
  }
  PoolFree(mFmpHandlesNow);
  mFmpHandlesNow = nullptr;
  mFmpHandleCountNow = 0;
}
