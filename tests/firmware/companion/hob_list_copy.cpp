// Copies the firmware's HOB list into pool memory that stays allocated, adds the companion's
// GUID HOBs before the end HOB, and installs the copy under the HOB-list GUID.
#include "tests/firmware/companion/hob_list_copy.h"

#include "common/base/memory.h"
#include "common/firmware_services/efi_hob.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/hob_fixture.h"

namespace {

// A stock list is a few kilobytes; a walk that goes further has met a broken list.
constexpr UINTN kHobListLimit = 4 * 1024 * 1024;

// The caller must have room for FixtureHobSize bytes at Cursor. Zeroing the whole record first
// also clears its padding: 10 data bytes after the 24-byte GUID header round up to 40, which
// leaves 6 zero bytes. HobLength counts the padding, so a walker lands on the next record, whose
// place is returned.
UINT8* AppendFixtureHob(UINT8* Cursor, const FIXTURE_HOB* Hob) {
  UINTN Size = FixtureHobSize(Hob);
  ZeroMem(Cursor, Size);
  auto* GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE*>(Cursor);
  GuidHob->Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
  GuidHob->Header.HobLength = static_cast<UINT16>(Size);
  GuidHob->Name = *Hob->Name;
  CopyMem(Cursor + sizeof(EFI_HOB_GUID_TYPE), Hob->Data, Hob->DataSize);
  return Cursor + Size;
}

VOID PrintAddress(const CHAR8* Label, UINT64 Value) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, Label);
  LineHex(&Line, Value, 1);
  LinePrint(&Line);
}

} // namespace

// Returns 0 for a list that is broken or too long, and also for one that opens with its end HOB.
// Both callers treat 0 as a list without usable records.
UINTN HobBytesBeforeEnd(const UINT8* List) {
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_HOB_GENERIC_HEADER) <= kHobListLimit) {
    const auto* Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(List + Offset);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Offset;
    }
    // A record shorter than its own header cannot be stepped over properly, and a length of 0
    // would keep the walk in place for ever.
    if (Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return 0;
    }
    Offset += Header->HobLength;
  }
  return 0;
}

// Returns the pointer in the table itself, not a copy, so after InstallHobListCopy succeeds it
// leads to the copy.
const VOID* CurrentHobList() {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, &EFI_HOB_LIST_GUID)) {
      return gST->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

BOOLEAN HobListHoldsFixture(const VOID* HobList) {
  if (HobList == nullptr) {
    return FALSE;
  }
  const auto* List = static_cast<const UINT8*>(HobList);
  // With an End of 0 the inner loop never runs, so the first fixture HOB counts as missing and the
  // result is FALSE.
  UINTN End = HobBytesBeforeEnd(List);
  for (UINTN Index = 0; Index < gFixtureHobCount; Index++) {
    const FIXTURE_HOB* Hob = &gFixtureHobs[Index];
    BOOLEAN Found = FALSE;
    for (UINTN Offset = 0; Offset < End && !Found;) {
      const auto* GuidHob = reinterpret_cast<const EFI_HOB_GUID_TYPE*>(List + Offset);
      // The length is compared before the data so that CompareMem stays inside the record. Place
      // and order in the list do not matter.
      Found = GuidHob->Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
              GuidHob->Header.HobLength == FixtureHobSize(Hob) &&
              CompareGuid(&GuidHob->Name, Hob->Name) &&
              CompareMem(List + Offset + sizeof(EFI_HOB_GUID_TYPE), Hob->Data, Hob->DataSize) == 0;
      // This always moves forward, because HobBytesBeforeEnd has already walked the same records
      // and turned down lengths below a header.
      Offset += GuidHob->Header.HobLength;
    }
    if (!Found) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS InstallHobListCopy() {
  const auto* Stock = static_cast<const UINT8*>(CurrentHobList());
  if (Stock == nullptr) {
    PrintAscii("FAIL prepare: the configuration table holds no HOB list");
    return EFI_NOT_FOUND;
  }
  UINTN Kept = HobBytesBeforeEnd(Stock);
  const auto* Handoff = reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(Stock);
  // Kept is tested first, so the hand-off fields are read only when the list is long enough to
  // hold them. A broken list, with Kept at 0, stops here too.
  if (Kept < sizeof(EFI_HOB_HANDOFF_INFO_TABLE) ||
      Handoff->Header.HobType != EFI_HOB_TYPE_HANDOFF ||
      Handoff->Header.HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    PrintAscii("FAIL prepare: the stock HOB list does not open with a hand-off HOB and end");
    return EFI_VOLUME_CORRUPTED;
  }

  // Sums the same rounded sizes by which AppendFixtureHob advances, so the cursor ends exactly
  // where the space for the end HOB begins.
  UINTN Added = 0;
  for (UINTN Index = 0; Index < gFixtureHobCount; Index++) {
    Added += FixtureHobSize(&gFixtureHobs[Index]);
  }
  VOID* Buffer = nullptr;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData,
                                        Kept + Added + sizeof(EFI_HOB_GENERIC_HEADER), &Buffer);
  if (EFI_ERROR(Status)) {
    PrintAscii("FAIL prepare: no pool for the HOB list copy");
    return Status;
  }
  auto* Copy = static_cast<UINT8*>(Buffer);
  // Kept leaves out the stock end HOB, so the added records take its place and a new end HOB
  // follows them.
  CopyMem(Copy, Stock, Kept);
  UINT8* Cursor = Copy + Kept;
  for (UINTN Index = 0; Index < gFixtureHobCount; Index++) {
    Cursor = AppendFixtureHob(Cursor, &gFixtureHobs[Index]);
  }
  auto* EndHob = reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(Cursor);
  EndHob->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  EndHob->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  EndHob->Reserved = 0;

  // The hand-off HOB keeps the stock end-of-list address, as the firmware's own copy of the list
  // does: it points at the original list, and the drivers must walk the copy by its records.

  PrintAddress("stock HOB list at ", reinterpret_cast<UINTN>(Stock));
  PrintAddress("stock end HOB at ", reinterpret_cast<UINTN>(Stock + Kept));
  PrintAddress("stock EfiEndOfHobList ", Handoff->EfiEndOfHobList);
  // Shows when the stock hand-off address does not lead to the end HOB that the walk found, with
  // the type of the record it leads to instead.
  if (Handoff->EfiEndOfHobList != reinterpret_cast<UINTN>(Stock + Kept)) {
    PrintAddress(
        "stock EfiEndOfHobList is not the stock end HOB; the record there has type ",
        reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(Handoff->EfiEndOfHobList)->HobType);
  }
  PrintAddress("HOB list copy at ", reinterpret_cast<UINTN>(Copy));
  PrintAddress("HOB list copy end HOB at ", reinterpret_cast<UINTN>(EndHob));

  // Installing under a GUID that is already in the table replaces its pointer; the stock list
  // stays as it was. From here on the table refers to the copy, so only the failure path may free
  // it.
  Status = gBS->InstallConfigurationTable(&EFI_HOB_LIST_GUID, Copy);
  if (EFI_ERROR(Status)) {
    gBS->FreePool(Copy);
    PrintAscii("FAIL prepare: InstallConfigurationTable refused the HOB list copy");
    return Status;
  }
  PrintAscii("prepare: HOB list copy installed");
  return EFI_SUCCESS;
}
