// HwErrRec#### and "MotherBoardHealth" for the telemetry run, through the runtime services.
#include "tests/firmware/companion/telemetry_variables.h"

#include "common/base/memory.h"
#include "common/firmware_services/protocols/smbios.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/telemetry_guids.h"

namespace {

// Creates three variables through the runtime services, then reads variables back and turns each
// result into one reported check. SeedTelemetryVariables has to run before CheckForeignRecordKept,
// which rebuilds the seeded bytes and compares them with what is stored. Record reads go through
// ReadRecord into one shared buffer, so a caller must finish with the bytes before the next read.
// SmbiosSystemUuid differs from the rest in needing boot services, so its result has to be fetched
// before ExitBootServices.
constexpr UINT32 kRecordAttributes = 0xF; // non-volatile, boot and runtime access, error record
constexpr UINT32 kHealthAttributes = 0x7;
constexpr UINTN kRecordSize = 200;
constexpr UINTN kSectionTypeOffset = 144;
// The prefix takes 8 characters, the digits 4 and the terminator 1, so 13 of the 16 are used.
constexpr UINTN kNameChars = 16;
// A record longer than this makes GetVariable fail, and the check that reads it fails with that
// status.
constexpr UINTN kReadLimit = 512;

// A 200-byte record that carries only what the board driver looks at: "CPER" and the first
// section's type.
VOID BuildSeedRecord(UINT8* Record, const EFI_GUID* SectionType) {
  // Clearing the whole record makes its bytes depend on SectionType alone, so a later rebuild can
  // be compared byte for byte.
  ZeroMem(Record, kRecordSize);
  CopyMem(Record, "CPER", 4);
  CopyMem(Record + kSectionTypeOffset, SectionType, sizeof(EFI_GUID));
}

// Digit 0 to 3 of the index in upper-case hexadecimal, the most significant first.
CHAR8 IndexDigit(UINT16 Index, UINTN Digit) {
  // Digit must stay below 4, or the shift count wraps. For Index 0x1A2F and Digit 1 the shift is
  // 8, which leaves 0x1A, and the mask gives 'A'.
  return "0123456789ABCDEF"[(Index >> (12 - 4 * Digit)) & 0xF];
}

// HwErrRec followed by the index as four upper-case hexadecimal digits.
VOID RecordName(CHAR16* Name, UINT16 Index) {
  const CHAR16 Prefix[] = u"HwErrRec";
  UINTN Length = 0;
  for (; Prefix[Length] != 0; Length++) {
    Name[Length] = Prefix[Length];
  }
  for (UINTN Digit = 0; Digit < 4; Digit++) {
    // Length carries on from the prefix, so the digits land at 8 to 11 and the terminator at 12.
    Name[Length++] = static_cast<CHAR16>(IndexDigit(Index, Digit));
  }
  Name[Length] = 0;
}

VOID Report(BOOLEAN Passed, const CHAR8* Name, const CHAR8* Text, EFI_STATUS Status) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, Text);
  LineHex(&Detail, Status, 1);
  ReportCheck(Passed, Name, &Detail);
}

// Each read overwrites this from the start, so bytes past the returned size may belong to an
// earlier record.
UINT8 mRead[kReadLimit];

// Size goes in as the buffer's capacity and comes back as the variable's size; it describes valid
// data in mRead only when the status is EFI_SUCCESS.
EFI_STATUS ReadRecord(UINT16 Index, UINT32* Attributes, UINTN* Size) {
  CHAR16 Name[kNameChars];
  RecordName(Name, Index);
  *Size = sizeof(mRead);
  *Attributes = 0;
  return gRT->GetVariable(Name, &gCompanionHwErrRecVendor, Attributes, Size, mRead);
}

} // namespace

VOID SeedTelemetryVariables() {
  UINT64 Storage = 0;
  UINT64 Remaining = 0;
  UINT64 Maximum = 0;
  // The query uses the same attributes as the records below, so the answer concerns the storage
  // they will go to; the 256-byte floor leaves room for a 200-byte record.
  EFI_STATUS Status = gRT->QueryVariableInfo(kRecordAttributes, &Storage, &Remaining, &Maximum);
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  LineAscii(&Detail, ", maximum variable size ");
  LineDecimal(&Detail, Maximum);
  ReportCheck(Status == EFI_SUCCESS && Maximum >= 256,
              "QueryVariableInfo(0xF) answered by the record store", &Detail);

  UINT8 Record[kRecordSize];
  CHAR16 Name[kNameChars];
  BuildSeedRecord(Record, &gCompanionInfoType2);
  RecordName(Name, 0);
  Status =
      gRT->SetVariable(Name, &gCompanionHwErrRecVendor, kRecordAttributes, kRecordSize, Record);
  Report(Status == EFI_SUCCESS, "stale HwErrRec0000 (third telemetry type) created", "status ",
         Status);
  // Record and Name are reused, so both are refilled before the second write.
  BuildSeedRecord(Record, &gCompanionForeignSectionType);
  RecordName(Name, 1);
  Status =
      gRT->SetVariable(Name, &gCompanionHwErrRecVendor, kRecordAttributes, kRecordSize, Record);
  Report(Status == EFI_SUCCESS, "foreign HwErrRec0001 created", "status ", Status);

  Status = gRT->SetVariable(u"MotherBoardHealth", &gCompanionMotherBoardHealthVendor,
                            kHealthAttributes, sizeof(gHealthBefore), gHealthBefore);
  Report(Status == EFI_SUCCESS, "MotherBoardHealth created (average 1000 over 9 boots)", "status ",
         Status);
}

// Expected must point to at least 16 bytes. The 32-byte buffer lets a value that is somewhat too
// long still be read and printed before the size test fails it.
VOID CheckHealthVariable(const CHAR8* CheckName, const UINT8* Expected) {
  UINT8 Value[32] = {};
  UINTN Size = sizeof(Value);
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable(u"MotherBoardHealth", &gCompanionMotherBoardHealthVendor,
                                       &Attributes, &Size, Value);
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  LineAscii(&Detail, ", attributes ");
  LineHex(&Detail, Attributes, 1);
  LineAscii(&Detail, ", bytes");
  // When the value does not fit, Size comes back as the size needed, so the second bound keeps the
  // loop inside Value.
  for (UINTN Index = 0; Index < Size && Index < sizeof(Value); Index++) {
    LineAscii(&Detail, " ");
    LineHex(&Detail, Value[Index], 2);
  }
  ReportCheck(Status == EFI_SUCCESS && Attributes == kHealthAttributes && Size == 16 &&
                  CompareMem(Value, Expected, 16) == 0,
              CheckName, &Detail);
}

VOID CheckHwErrRec(const EXPECTED_HW_ERR_REC* Expected, const EFI_GUID* Uuid) {
  UINT32 Attributes = 0;
  UINTN Size = 0;
  EFI_STATUS Status = ReadRecord(Expected->Index, &Attributes, &Size);
  // A missing record or wrong attributes end here as one failed check under the expected record's
  // name, since the byte checks would have nothing valid to work on.
  if (Status != EFI_SUCCESS || Attributes != kRecordAttributes) {
    CONSOLE_LINE Detail;
    LineStart(&Detail);
    LineAscii(&Detail, "status ");
    LineHex(&Detail, Status, 1);
    LineAscii(&Detail, ", attributes ");
    LineHex(&Detail, Attributes, 1);
    ReportCheck(FALSE, Expected->Name, &Detail);
    return;
  }
  CheckHwErrRecBytes(mRead, Size, Expected, Uuid);
}

VOID CheckForeignRecordKept() {
  UINT32 Attributes = 0;
  UINTN Size = 0;
  EFI_STATUS Status = ReadRecord(1, &Attributes, &Size);
  UINT8 Record[kRecordSize];
  BuildSeedRecord(Record, &gCompanionForeignSectionType);
  // The size test comes before CompareMem and guards it: a longer stored record would otherwise be
  // compared past the end of Record.
  Report(Status == EFI_SUCCESS && Size == kRecordSize && CompareMem(mRead, Record, Size) == 0,
         "foreign HwErrRec0001 kept unchanged", "status ", Status);
}

VOID CheckHwErrRecAbsent(UINT16 Index) {
  UINT32 Attributes = 0;
  UINTN Size = 0;
  EFI_STATUS Status = ReadRecord(Index, &Attributes, &Size);
  CHAR8 Text[] = "HwErrRec#### absent";
  for (UINTN Digit = 0; Digit < 4; Digit++) {
    // The four '#' characters sit at offsets 8 to 11, so Index 2 yields "HwErrRec0002 absent".
    Text[8 + Digit] = IndexDigit(Index, Digit);
  }
  // Any other error fails the check too, because it does not prove that the variable is absent.
  Report(Status == EFI_NOT_FOUND, Text, "status ", Status);
}

BOOLEAN SmbiosSystemUuid(EFI_GUID* Uuid) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_SMBIOS_PROTOCOL_GUID, nullptr, &Interface))) {
    return FALSE;
  }
  auto* Smbios = static_cast<EFI_SMBIOS_PROTOCOL*>(Interface);
  // 0xFFFE asks GetNext for the first record; each call then moves Handle on to the record it
  // returned.
  EFI_SMBIOS_HANDLE Handle = 0xFFFE;
  EFI_SMBIOS_TABLE_HEADER* Record = nullptr;
  // Handles are 16 bits wide, so 0x10000 steps cover every possible one and the walk ends even if
  // GetNext never reports the end.
  for (UINT32 Step = 0;
       Step < 0x10000 && !EFI_ERROR(Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr)) &&
       Record != nullptr;
       Step++) {
    // The UUID fills bytes 8 to 23, so a shorter structure is passed over. Uuid is written only
    // when TRUE is returned.
    if (Record->Type == 1 && Record->Length >= 24) {
      CopyMem(Uuid, reinterpret_cast<UINT8*>(Record) + 8, sizeof(*Uuid));
      return TRUE;
    }
  }
  return FALSE;
}
