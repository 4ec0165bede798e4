// A test driver for a firmware image: the HOB records an earlier boot phase of the board would
// hand over. It copies the firmware's HOB list into pool that stays allocated, adds the
// companion's fixture HOBs before the end HOB and installs the copy under the HOB-list GUID,
// right before the board driver is dispatched.
#include "common/base/memory.h"
#include "common/firmware_services/efi_hob.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/hob_fixture.h"

namespace {

// A stock list is a few kilobytes; a walk that goes further has met a broken list.
constexpr UINTN kHobListLimit = 4 * 1024 * 1024;

const UINT8* FirmwareHobList() {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, &EFI_HOB_LIST_GUID)) {
      return static_cast<const UINT8*>(gST->ConfigurationTable[Index].VendorTable);
    }
  }
  return nullptr;
}

// Bytes before the end HOB, or 0 when the list is broken or has no end within the limit.
UINTN BytesBeforeEnd(const UINT8* List) {
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_HOB_GENERIC_HEADER) <= kHobListLimit) {
    const auto* Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(List + Offset);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Offset;
    }
    if (Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return 0;
    }
    Offset += Header->HobLength;
  }
  return 0;
}

UINT8* AppendHob(UINT8* Cursor, const FIXTURE_HOB* Hob) {
  UINTN Size = FixtureHobSize(Hob);
  ZeroMem(Cursor, Size);
  auto* GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE*>(Cursor);
  GuidHob->Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
  GuidHob->Header.HobLength = static_cast<UINT16>(Size);
  GuidHob->Name = *Hob->Name;
  CopyMem(Cursor + sizeof(EFI_HOB_GUID_TYPE), Hob->Data, Hob->DataSize);
  return Cursor + Size;
}

EFI_STATUS EFIAPI PlatformHobsEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  const UINT8* Stock = FirmwareHobList();
  if (Stock == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Kept = BytesBeforeEnd(Stock);
  if (Kept == 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN Added = 0;
  for (UINTN Index = 0; Index < gFixtureHobCount; Index++) {
    Added += FixtureHobSize(&gFixtureHobs[Index]);
  }
  VOID* Buffer = nullptr;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData,
                                        Kept + Added + sizeof(EFI_HOB_GENERIC_HEADER), &Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto* Copy = static_cast<UINT8*>(Buffer);
  CopyMem(Copy, Stock, Kept);
  UINT8* Cursor = Copy + Kept;
  for (UINTN Index = 0; Index < gFixtureHobCount; Index++) {
    Cursor = AppendHob(Cursor, &gFixtureHobs[Index]);
  }
  auto* End = reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(Cursor);
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  End->Reserved = 0;
  Status = gBS->InstallConfigurationTable(&EFI_HOB_LIST_GUID, Copy);
  if (EFI_ERROR(Status)) {
    gBS->FreePool(Copy);
    return Status;
  }
  // The copy is the firmware's now; the image itself need not stay.
  return EFI_ABORTED;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(PlatformHobsEntry)
