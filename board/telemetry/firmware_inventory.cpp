// The firmware inventory: each firmware-management instance's first image type and the time of
// its last update.
#include "board/telemetry/adapter_inventory.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"
#include "common/helpers/variable.h"

static const CHAR16 LAST_UPDATE_TIME_NAME[] = u"LastUpdateTime";

// Fills one entry from the instance's descriptors; the status of the last step taken.
static EFI_STATUS InventoryEntry(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp,
                                 FIRMWARE_INVENTORY_ENTRY* Entry, BOOLEAN* Filled) {
  *Filled = FALSE;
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
    return Status;
  }
  VOID* Info = PoolAllocate(InfoSize);
  if (Info == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  PackageVersionName = nullptr;
  Status = Fmp->GetImageInfo(Fmp, &InfoSize, static_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR*>(Info),
                             &DescriptorVersion, &DescriptorCount, &DescriptorSize, &PackageVersion,
                             &PackageVersionName);
  const BOUNDED_READER Descriptors = MakeReader(Info, InfoSize);
  EFI_GUID ImageTypeId;
  if (!EFI_ERROR(Status) &&
      (DescriptorCount == 0 ||
       !ReaderReadBytes(&Descriptors, offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageTypeId),
                        &ImageTypeId, sizeof(ImageTypeId)))) {
    Status = EFI_INVALID_PARAMETER; // no descriptor to read
  }
  if (!EFI_ERROR(Status)) {
    VOID* Time = nullptr;
    UINTN TimeSize = 0;
    ZeroMem(Entry->LastUpdateTime, sizeof(Entry->LastUpdateTime));
    ReadWholeVariableSized(LAST_UPDATE_TIME_NAME, &ImageTypeId, &Time, &TimeSize);
    if (Time != nullptr) {
      CopyMem(Entry->LastUpdateTime, Time,
              TimeSize < sizeof(Entry->LastUpdateTime) ? TimeSize : sizeof(Entry->LastUpdateTime));
      PoolFree(Time);
    }
    CopyMem(&Entry->ImageTypeId, &ImageTypeId, sizeof(ImageTypeId));
    *Filled = TRUE;
    Status = EFI_SUCCESS; // a missing "LastUpdateTime" counts as success
  }
  if (PackageVersionName != nullptr) {
    PoolFree(PackageVersionName);
  }
  PoolFree(Info);
  return Status;
}

EFI_STATUS CollectFirmwareInventory(VOID** Buffer, UINT64* Size) {
  *Buffer = nullptr;
  *Size = 0;
  UINTN HandleCount = 0;
  EFI_HANDLE* Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                              nullptr, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Handles == nullptr || HandleCount == 0 ||
      HandleCount > ~0ULL / sizeof(FIRMWARE_INVENTORY_ENTRY)) {
    if (Handles != nullptr) {
      PoolFree(Handles);
    }
    return EFI_NOT_FOUND;
  }
  auto* Entries = static_cast<FIRMWARE_INVENTORY_ENTRY*>(
      PoolAllocateZeroed(HandleCount * sizeof(FIRMWARE_INVENTORY_ENTRY)));
  if (Entries == nullptr) {
    PoolFree(Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Written = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    VOID* Interface = nullptr;
    Status =
        gBS->HandleProtocol(Handles[Index], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, &Interface);
    if (EFI_ERROR(Status) || Interface == nullptr) {
      continue;
    }
    BOOLEAN Filled = FALSE;
    Status = InventoryEntry(static_cast<EFI_FIRMWARE_MANAGEMENT_PROTOCOL*>(Interface),
                            &Entries[Written], &Filled);
    if (Status == EFI_OUT_OF_RESOURCES) {
      break;
    }
    if (Filled) {
      Written++;
    }
  }
  PoolFree(Handles);
  *Buffer = Entries;
  *Size = Written * sizeof(FIRMWARE_INVENTORY_ENTRY);
  return Status;
}
