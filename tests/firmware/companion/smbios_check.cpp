// Walks the firmware's SMBIOS records with GetNext and finds each expected record exactly once,
// byte for byte apart from the handle the protocol assigned; writes them out as a dump.
#include "tests/firmware/companion/smbios_check.h"

#include "common/base/memory.h"
#include "common/firmware_services/layouts/smbios_entry_point.h"
#include "common/firmware_services/protocols/smbios.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/disk_file.h"
#include "tests/firmware/companion/hob_fixture.h"

namespace {

// No structure of ours comes near this; a string set that runs on this far is broken.
constexpr UINTN kRecordLimit = 4096;

// Bytes of the whole structure (formatted area and string set), or 0 when it does not end
// within the limit.
UINTN RecordSize(const EFI_SMBIOS_TABLE_HEADER* Record) {
  const auto* Bytes = reinterpret_cast<const UINT8*>(Record);
  for (UINTN Offset = Record->Length; Offset + 1 < kRecordLimit; Offset++) {
    if (Bytes[Offset] == 0 && Bytes[Offset + 1] == 0) {
      return Offset + 2;
    }
  }
  return 0;
}

BOOLEAN SameRecord(const UINT8* Found, UINTN FoundSize, const EXPECTED_RECORD* Expected) {
  constexpr UINTN kHandleEnd = sizeof(EFI_SMBIOS_TABLE_HEADER);
  return FoundSize == Expected->Size && CompareMem(Found, Expected->Bytes, 2) == 0 &&
         CompareMem(Found + kHandleEnd, Expected->Bytes + kHandleEnd, FoundSize - kHandleEnd) == 0;
}

BOOLEAN HoldsText(const UINT8* Bytes, UINTN Size, const CHAR8* Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  for (UINTN Offset = 0; Offset + Length <= Size; Offset++) {
    if (CompareMem(Bytes + Offset, Text, Length) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID PrintRecord(const EFI_SMBIOS_TABLE_HEADER* Record, UINTN Size) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "SMBIOS type ");
  LineDecimal(&Line, Record->Type);
  LineAscii(&Line, " handle ");
  LineHex(&Line, Record->Handle, 4);
  LineAscii(&Line, " bytes");
  const auto* Bytes = reinterpret_cast<const UINT8*>(Record);
  for (UINTN Index = 0; Index < Size && Index < 64; Index++) {
    LineAscii(&Line, " ");
    LineHex(&Line, Bytes[Index], 2);
  }
  LinePrint(&Line);
}

// Calls Visit for every structure the protocol lists, in its order; FALSE when one of them does
// not end within its bounds.
template <typename VISITOR>
BOOLEAN WalkRecords(EFI_SMBIOS_PROTOCOL* Smbios, VISITOR Visit) {
  BOOLEAN Sound = TRUE;
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  for (UINTN Walked = 0; Walked < 1024; Walked++) {
    EFI_SMBIOS_TABLE_HEADER* Record = nullptr;
    if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr)) ||
        Record == nullptr) {
      break;
    }
    UINTN Size = RecordSize(Record);
    if (Size == 0) {
      Sound = FALSE;
      continue;
    }
    Visit(Record, Size);
  }
  return Sound;
}

constexpr UINT8 kEndOfTableType = 127;
// End-of-table structure: type 127, four bytes, a handle, an empty string set.
constexpr UINT8 kEndOfTable[] = {kEndOfTableType, 0x04, 0xFF, 0xFE, 0x00, 0x00};

// The bytes every structure takes, an end-of-table structure added when the protocol lists
// none; as many of them as fit in Capacity are copied to Out.
UINTN CopyTable(EFI_SMBIOS_PROTOCOL* Smbios, UINT8* Out, UINTN Capacity) {
  UINTN Used = 0;
  BOOLEAN Ended = FALSE;
  auto Append = [&](const VOID* Bytes, UINTN Size) {
    if (Used + Size <= Capacity) {
      CopyMem(Out + Used, Bytes, Size);
    }
    Used += Size;
  };
  WalkRecords(Smbios, [&](const EFI_SMBIOS_TABLE_HEADER* Record, UINTN Size) {
    Append(Record, Size);
    Ended = Ended || Record->Type == kEndOfTableType;
  });
  if (!Ended) {
    Append(kEndOfTable, sizeof(kEndOfTable));
  }
  return Used;
}

} // namespace

EFI_STATUS CompanionSmbiosDump(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS*) {
  EFI_SMBIOS_PROTOCOL* Smbios = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&EFI_SMBIOS_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID**>(&Smbios));
  UINT8* Dump = nullptr;
  UINTN TableSize = 0;
  if (!EFI_ERROR(Status)) {
    TableSize = CopyTable(Smbios, nullptr, 0);
    Status = gBS->AllocatePool(EfiBootServicesData, SMBIOS_DUMP_TABLE_OFFSET + TableSize,
                               reinterpret_cast<VOID**>(&Dump));
  }
  if (!EFI_ERROR(Status)) {
    ZeroMem(Dump, SMBIOS_DUMP_TABLE_OFFSET);
    // The second pass copies no more than the first counted, whatever changed between them.
    UINTN Copied = CopyTable(Smbios, Dump + SMBIOS_DUMP_TABLE_OFFSET, TableSize);
    SMBIOS_TABLE_3_0_ENTRY_POINT Entry = {};
    CopyMem(Entry.AnchorString, "_SM3_", sizeof(Entry.AnchorString));
    Entry.EntryPointLength = sizeof(Entry);
    Entry.MajorVersion = Smbios->MajorVersion;
    Entry.MinorVersion = Smbios->MinorVersion;
    Entry.EntryPointRevision = SMBIOS_3_0_ENTRY_POINT_REVISION;
    Entry.TableMaximumSize = static_cast<UINT32>(TableSize);
    Entry.TableAddress = SMBIOS_DUMP_TABLE_OFFSET;
    UINT8 Sum = 0;
    for (UINTN Index = 0; Index < sizeof(Entry); Index++) {
      Sum = static_cast<UINT8>(Sum + reinterpret_cast<const UINT8*>(&Entry)[Index]);
    }
    Entry.EntryPointStructureChecksum = static_cast<UINT8>(0x100 - Sum);
    CopyMem(Dump, &Entry, sizeof(Entry));
    Status = Copied == TableSize ? WriteDiskFile(ImageHandle, u"\\smbios.bin", Dump,
                                                 SMBIOS_DUMP_TABLE_OFFSET + TableSize)
                                 : EFI_ABORTED;
    gBS->FreePool(Dump);
  }
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), "SMBIOS table written to the disk as a dmidecode dump", &Detail);
  return ReportSummary();
}

VOID CheckSmbiosRecords() {
  EFI_SMBIOS_PROTOCOL* Smbios = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&EFI_SMBIOS_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID**>(&Smbios));
  ReportCheck(!EFI_ERROR(Status), "the firmware has an SMBIOS protocol", nullptr);
  if (EFI_ERROR(Status)) {
    return;
  }

  // One walk prints the OEM and FVI structures, so a failure shows what is there.
  UINTN FviRecords = 0;
  UINTN SkippedHobRecords = 0;
  BOOLEAN Sound = WalkRecords(Smbios, [&](const EFI_SMBIOS_TABLE_HEADER* Record, UINTN Size) {
    if (Record->Type == SMBIOS_TYPE_FVI || Record->Type == 11 || Record->Type >= 0x80) {
      PrintRecord(Record, Size);
    }
    if (Record->Type == SMBIOS_TYPE_FVI) {
      FviRecords++;
      if (HoldsText(reinterpret_cast<const UINT8*>(Record), Size, gSkippedFviText)) {
        SkippedHobRecords++;
      }
    }
  });
  ReportCheck(Sound, "every SMBIOS structure ends within its bounds", nullptr);

  for (UINTN Index = 0; Index < gExpectedRecordCount; Index++) {
    UINTN Matches = 0;
    WalkRecords(Smbios, [&](const EFI_SMBIOS_TABLE_HEADER* Record, UINTN Size) {
      if (SameRecord(reinterpret_cast<const UINT8*>(Record), Size, &gExpectedRecords[Index])) {
        Matches++;
      }
    });
    CONSOLE_LINE Detail;
    LineStart(&Detail);
    LineAscii(&Detail, "found ");
    LineDecimal(&Detail, Matches);
    LineAscii(&Detail, " times");
    ReportCheck(Matches == 1, gExpectedRecords[Index].Name, &Detail);
  }

  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineDecimal(&Detail, SkippedHobRecords);
  LineAscii(&Detail, " records from it, ");
  LineDecimal(&Detail, FviRecords);
  LineAscii(&Detail, " FVI records in all");
  ReportCheck(SkippedHobRecords == 0, "FVI HOB cut short before its strings end is skipped",
              &Detail);
}
