// Processor records: a type-4 structure from each processor HOB, with the socket designation
// "U3E1", the HOB's manufacturer and version strings, and fixed serial, asset and part texts.
// A HOB string that is not closed inside the HOB counts as absent. Wide families and counts, and
// missing caches, take the standard's markers (0xFE, 0xFF, handle 0xFFFF).
#include "board/smbios/processor_cache_records.h"
#include "board/smbios/smbios_record.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/layouts/smbios.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"

// Processor HOB data offsets.
static constexpr UINTN PROCESSOR_HOB_INDEX = 2;
static constexpr UINTN PROCESSOR_HOB_TYPE = 4;
static constexpr UINTN PROCESSOR_HOB_FAMILY = 5; // also the low byte of family 2
// 1 when the manufacturer is the first of the HOB's two strings; PROCESSOR_HOB_VERSION_FIRST says
// the same of the version.
static constexpr UINTN PROCESSOR_HOB_MANUFACTURER_FIRST = 7;
static constexpr UINTN PROCESSOR_HOB_ID = 8;
static constexpr UINTN PROCESSOR_HOB_VERSION_FIRST = 16;
static constexpr UINTN PROCESSOR_HOB_VOLTAGE = 17;
static constexpr UINTN PROCESSOR_HOB_EXTERNAL_CLOCK = 18;
static constexpr UINTN PROCESSOR_HOB_MAX_SPEED = 20;
static constexpr UINTN PROCESSOR_HOB_CURRENT_SPEED = 22;
static constexpr UINTN PROCESSOR_HOB_STATUS = 24;
static constexpr UINTN PROCESSOR_HOB_UPGRADE = 25;
static constexpr UINTN PROCESSOR_HOB_CORE_COUNT = 26;
static constexpr UINTN PROCESSOR_HOB_CORES_ENABLED = 28;
static constexpr UINTN PROCESSOR_HOB_THREAD_COUNT = 30;
static constexpr UINTN PROCESSOR_HOB_CHARACTERISTICS = 32;
// The strings start right after the fixed part, so this is also the least size a HOB must have to
// be used.
static constexpr UINTN PROCESSOR_HOB_STRINGS = 34;

// The order here is the order of the string set. The Strings and Fields arrays in
// AddProcessorRecords must list their elements in the same order.
enum PROCESSOR_STRING_SLOT : UINTN {
  SLOT_SOCKET = 0,
  SLOT_MANUFACTURER = 1,
  SLOT_VERSION = 2,
  SLOT_SERIAL_NUMBER = 3,
  SLOT_ASSET_TAG = 4,
  SLOT_PART_NUMBER = 5,
};

static constexpr CHAR8 PROCESSOR_SOCKET[] = "U3E1";
static constexpr CHAR8 PROCESSOR_TO_BE_FILLED[] = "To Be Filled By O.E.M.";

EFI_STATUS AddRecordWithStrings(const EFI_SMBIOS_TABLE_HEADER* Template,
                                const CHAR8* const Strings[PROCESSOR_RECORD_STRING_SLOTS],
                                EFI_SMBIOS_PROTOCOL* Smbios, EFI_SMBIOS_HANDLE* Handle) {
  return AddRecordWithStringSlots(Template, Strings, PROCESSOR_RECORD_STRING_SLOTS, Smbios, Handle);
}

// The NUL-terminated string at *Offset of Data, moving *Offset past it; none (and the walk
// ended) when no NUL lies inside Data.
static const CHAR8* NextHobString(const BOUNDED_READER* Data, UINTN* Offset) {
  // With "AB", NUL, "CD", NUL from offset 34, the first call returns the text at 34 and moves
  // *Offset to 37; the second returns the text at 37 and moves it to 40.
  for (UINTN Index = *Offset; Index < Data->Size; Index++) {
    if (Data->Data[Index] == 0) {
      // Points into the HOB itself; nothing is copied, so the HOB must outlive the use of the
      // text.
      const CHAR8* Text = reinterpret_cast<const CHAR8*>(Data->Data + *Offset);
      *Offset = Index + 1;
      return Text;
    }
  }
  *Offset = Data->Size;
  // With *Offset at the end, a further call finds nothing either, so an unclosed first string
  // makes both strings absent.
  return nullptr;
}

// Fields of a HOB whose fixed part the caller has checked to lie inside Data.
static UINT8 HobByte(const BOUNDED_READER* Data, UINTN Offset) {
  UINT8 Value = 0;
  ReaderRead8(Data, Offset, &Value);
  return Value;
}
static UINT16 HobWord(const BOUNDED_READER* Data, UINTN Offset) {
  UINT16 Value = 0;
  ReaderRead16(Data, Offset, &Value);
  return Value;
}

// The byte form of a count whose whole value goes to its 16-bit field.
static UINT8 CountByte(UINT16 Count) {
  return Count > 0xFF ? SMBIOS_TYPE4_COUNT_IN_COUNT2 : static_cast<UINT8>(Count);
}

// The type-4 fields of a processor HOB, with the cache handles of its processor.
static VOID FillProcessorFields(const BOUNDED_READER* Data, UINT16 Processor,
                                SMBIOS_TABLE_TYPE4* Record) {
  UINT64 Id = 0;
  ReaderRead64(Data, PROCESSOR_HOB_ID, &Id);
  *Record = {};
  Record->Hdr.Type = SMBIOS_TYPE_PROCESSOR_INFORMATION;
  Record->Hdr.Length = sizeof(SMBIOS_TABLE_TYPE4);
  Record->ProcessorType = HobByte(Data, PROCESSOR_HOB_TYPE);
  Record->ProcessorFamily2 = HobWord(Data, PROCESSOR_HOB_FAMILY);
  Record->ProcessorFamily = Record->ProcessorFamily2 > 0xFF
                                ? SMBIOS_TYPE4_FAMILY_IN_FAMILY2
                                : static_cast<UINT8>(Record->ProcessorFamily2);
  Record->ProcessorId = Id;
  Record->Voltage = HobByte(Data, PROCESSOR_HOB_VOLTAGE);
  Record->ExternalClock = HobWord(Data, PROCESSOR_HOB_EXTERNAL_CLOCK);
  Record->MaxSpeed = HobWord(Data, PROCESSOR_HOB_MAX_SPEED);
  Record->CurrentSpeed = HobWord(Data, PROCESSOR_HOB_CURRENT_SPEED);
  Record->Status = HobByte(Data, PROCESSOR_HOB_STATUS);
  Record->ProcessorUpgrade = HobByte(Data, PROCESSOR_HOB_UPGRADE);
  Record->CoreCount2 = HobWord(Data, PROCESSOR_HOB_CORE_COUNT);
  Record->EnabledCoreCount2 = HobWord(Data, PROCESSOR_HOB_CORES_ENABLED);
  Record->ThreadCount2 = HobWord(Data, PROCESSOR_HOB_THREAD_COUNT);
  Record->CoreCount = CountByte(Record->CoreCount2);
  Record->EnabledCoreCount = CountByte(Record->EnabledCoreCount2);
  Record->ThreadCount = CountByte(Record->ThreadCount2);
  Record->ProcessorCharacteristics = HobWord(Data, PROCESSOR_HOB_CHARACTERISTICS);
  const EFI_SMBIOS_HANDLE* Handles = &mCacheHandles[Processor * CACHE_HANDLE_LEVELS];
  Record->L1CacheHandle = Handles[0];
  Record->L2CacheHandle = Handles[1];
  Record->L3CacheHandle = Handles[2];
}

// Builds each record on the stack in three steps: fixed fields, choice of strings, string numbers.
// Returns EFI_SUCCESS once the HOB list is walked, even if it held no processor HOB.
EFI_STATUS AddProcessorRecords() {
  EFI_SMBIOS_PROTOCOL* Smbios = LocateSmbios();
  if (Smbios == nullptr) {
    return EFI_UNSUPPORTED;
  }
  HOB_WALK Walk;
  HOB_RECORD Record;
  BOUNDED_READER Data;
  HobWalkStart(&Walk, HobListHead());
  while (HobWalkNextGuid(&Walk, &gProcessorInfoHobGuid, &Record, &Data)) {
    UINT16 Processor;
    // Checking the whole 34-byte fixed part once lets the HobByte and HobWord calls below go
    // without checks of their own. The index limit keeps the cache handle lookup inside its table.
    // A HOB that fails is skipped and the walk goes on.
    if (!ReaderHas(&Data, 0, PROCESSOR_HOB_STRINGS) ||
        !ReaderRead16(&Data, PROCESSOR_HOB_INDEX, &Processor) ||
        Processor >= CACHE_HANDLE_PROCESSORS) {
      continue;
    }
    const UINT8 ManufacturerFirst = HobByte(&Data, PROCESSOR_HOB_MANUFACTURER_FIRST);
    const UINT8 VersionFirst = HobByte(&Data, PROCESSOR_HOB_VERSION_FIRST);
    SMBIOS_TABLE_TYPE4 Processor4;
    FillProcessorFields(&Data, Processor, &Processor4);

    const CHAR8* Strings[PROCESSOR_RECORD_STRING_SLOTS] = {
        PROCESSOR_SOCKET,      nullptr, nullptr, PROCESSOR_TO_BE_FILLED, PROCESSOR_TO_BE_FILLED,
        PROCESSOR_TO_BE_FILLED};
    // With neither marker at 1 the order of the strings is unknown, and both stay absent. If both
    // are 1, the manufacturer is taken as first.
    if (ManufacturerFirst == 1 || VersionFirst == 1) {
      UINTN Offset = PROCESSOR_HOB_STRINGS;
      // The two calls must stay in this order, since the first moves Offset to where the second
      // starts. With the version marked first, First goes to the version slot and Second to the
      // manufacturer slot.
      const CHAR8* First = NextHobString(&Data, &Offset);
      const CHAR8* Second = NextHobString(&Data, &Offset);
      Strings[SLOT_MANUFACTURER] = ManufacturerFirst == 1 ? First : Second;
      Strings[SLOT_VERSION] = ManufacturerFirst == 1 ? Second : First;
    }
    UINT8* Fields[PROCESSOR_RECORD_STRING_SLOTS] = {
        &Processor4.Socket,           &Processor4.ProcessorManufacturer,
        &Processor4.ProcessorVersion, &Processor4.SerialNumber,
        &Processor4.AssetTag,         &Processor4.PartNumber};
    UINT8 Number = 0;
    // Only slots that hold a string use up a number, matching the string set, which leaves out the
    // others. Without a version the numbers are 1, 2, 0, 3, 4, 5.
    for (UINTN Slot = 0; Slot < PROCESSOR_RECORD_STRING_SLOTS; Slot++) {
      *Fields[Slot] = SmbiosSlotHolds(Strings[Slot]) ? ++Number : 0;
    }
    EFI_SMBIOS_HANDLE Handle;
    // The status is not looked at, so a failed Add does not keep the remaining processors from
    // being tried.
    AddRecordWithStrings(&Processor4.Hdr, Strings, Smbios, &Handle);
  }
  return EFI_SUCCESS;
}
