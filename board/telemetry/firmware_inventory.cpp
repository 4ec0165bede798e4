// The firmware inventory: each firmware-management instance's first image type and the time of
// its last update.
#include "board/telemetry/adapter_inventory.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/services.h"
#include "common/helpers/fmp_image_info.h"
#include "common/helpers/pool.h"
#include "common/helpers/variable.h"

// Builds a packed array with one entry per firmware-management instance that yields a first image.
// Handles are located first, the array is sized for all of them, and each instance then fills the
// next unused slot. The image type GUID plays two parts: it goes into the entry and is the vendor
// GUID under which the update time is looked up.
static const CHAR16 LAST_UPDATE_TIME_NAME[] = u"LastUpdateTime";

// Fills one entry from the instance's descriptors; the status of the last step taken.
static EFI_STATUS InventoryEntry(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp,
                                 FIRMWARE_INVENTORY_ENTRY* Entry, BOOLEAN* Filled) {
  *Filled = FALSE;
  FMP_FIRST_IMAGE First;
  EFI_STATUS Status = FmpFirstImage(Fmp, &First);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  VOID* Time = nullptr;
  UINTN TimeSize = 0;
  ZeroMem(Entry->LastUpdateTime, sizeof(Entry->LastUpdateTime));
  // The status is ignored on purpose: without the variable Time stays null and the entry keeps its
  // zeroed time.
  ReadWholeVariableSized(LAST_UPDATE_TIME_NAME, &First.ImageTypeId, &Time, &TimeSize);
  if (Time != nullptr) {
    // A shorter value leaves zeros behind it, and a longer one is cut to 16 bytes.
    CopyMem(Entry->LastUpdateTime, Time,
            TimeSize < sizeof(Entry->LastUpdateTime) ? TimeSize : sizeof(Entry->LastUpdateTime));
    PoolFree(Time);
  }
  CopyMem(&Entry->ImageTypeId, &First.ImageTypeId, sizeof(First.ImageTypeId));
  *Filled = TRUE;
  return EFI_SUCCESS; // a missing "LastUpdateTime" counts as success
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
  // Slots are counted by Written, not Index, so skipped instances leave no gap: if the second of
  // three fails, entries 0 and 1 are used and Size is 64.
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
    // Lack of memory ends the loop, yet the entries gathered so far are still handed over.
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
  // This is the status of the last instance tried, so an error can accompany a buffer that holds
  // entries.
  return Status;
}
