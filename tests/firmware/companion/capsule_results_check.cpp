// Reads back what the delivering boot left: Capsule#### records decoded by their layout in the
// capsule-report standard, the files of \EFI\UpdateCapsule, CapUptBkTemp and OsIndications.
#include "tests/firmware/companion/capsule_results_check.h"

#include "common/base/memory.h"
#include "common/firmware_services/layouts/capsule.h"
#include "common/firmware_services/layouts/load_option.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/capsule_boot_option.h"
#include "tests/firmware/companion/capsule_directory_view.h"
#include "tests/firmware/companion/capsule_volume.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// Written out from the standard's text, not taken from our definitions.
constexpr EFI_GUID kCapsuleReportGuid = {
    0x39B68C46, 0xF7FB, 0x441B, {0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3}};
constexpr EFI_GUID kFmpCapsuleGuid = {
    0x6DCBD5ED, 0xE82D, 0x4C44, {0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9, 0x2A}};
constexpr UINT32 kRecordAttributes = 0x7; // non-volatile, boot-service and runtime access
// On a 64-bit build the header takes 48 bytes and the FMP part 20.
constexpr UINTN kRecordFixedBytes = 68;   // header and FMP part, before the two strings
constexpr UINTN kNameChars = 11;          // "Capsule####"

// The number is four upper-case hexadecimal digits, highest first: index 10 gives Capsule000A, and
// the hundredth record, index 99, gives Capsule0063.
VOID RecordName(UINTN Index, CHAR16 Name[12]) {
  const CHAR16 Prefix[] = u"Capsule";
  for (UINTN At = 0; At < 7; At++) {
    Name[At] = Prefix[At];
  }
  for (UINTN At = 0; At < 4; At++) {
    Name[7 + At] = static_cast<CHAR16>("0123456789ABCDEF"[(Index >> (4 * (3 - At))) & 0xF]);
  }
  Name[kNameChars] = 0;
}

// Characters before the NUL of a UCS-2 string that starts at Offset, or Size when none ends it.
UINTN StringChars(const UINT8* Data, UINTN Offset, UINTN Size) {
  UINTN Chars = 0;
  // The bound is tested before the two bytes are read, so an Offset at or past the end reads
  // nothing. Working in bytes also avoids relying on the alignment of the string.
  while (Offset + 2 * Chars + 2 <= Size &&
         (Data[Offset + 2 * Chars] | Data[Offset + 2 * Chars + 1]) != 0) {
    Chars++;
  }
  // Size can serve as the "no NUL" answer because a terminated string always has fewer characters
  // than the data has bytes.
  return Offset + 2 * Chars + 2 <= Size ? Chars : Size;
}

// An absent or short record counts as one failed check; any other record is printed and then
// judged by four separate checks.
VOID CheckRecord(UINTN Index) {
  CHAR16 Name[12];
  RecordName(Index, Name);
  VOID* Data = nullptr;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  EFI_STATUS Status = ReadVariable(Name, &kCapsuleReportGuid, &Data, &Size, &Attributes);
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "record ");
  LineUcs2(&Line, Name, kNameChars);
  // The minimum size protects the two fixed-part copies below, which read 68 bytes without further
  // tests.
  if (EFI_ERROR(Status) || Size < kRecordFixedBytes) {
    LineAscii(&Line, EFI_ERROR(Status) ? " absent" : " shorter than a record");
    ReportCheck(FALSE, "result record", &Line);
    // ReadVariable leaves the pointer null when it fails, so only a record that was read but is
    // too short has a buffer to free.
    if (Data != nullptr) {
      gBS->FreePool(Data);
    }
    return;
  }
  const auto* Bytes = static_cast<const UINT8*>(Data);
  EFI_CAPSULE_RESULT_VARIABLE_HEADER Header;
  EFI_CAPSULE_RESULT_VARIABLE_FMP Fmp;
  CopyMem(&Header, Bytes, sizeof(Header));
  CopyMem(&Fmp, Bytes + sizeof(Header), sizeof(Fmp));
  UINTN FileChars = StringChars(Bytes, kRecordFixedBytes, Size);
  // The target string follows the NUL of the file string. With the file name a.cap, 5 characters,
  // it starts at 68 + 2 * 6 = 80; an empty target then ends the record at 82 bytes.
  UINTN TargetAt = kRecordFixedBytes + 2 * (FileChars + 1);
  // Without a NUL after the file name there is no known start for the target, so the second scan
  // is skipped and the failure passed on.
  UINTN TargetChars = FileChars == Size ? Size : StringChars(Bytes, TargetAt, Size);
  // Both strings must be terminated, and the size stored in the header, the size of the variable
  // and the computed end must all match; trailing bytes fail this too.
  BOOLEAN SizesAgree = FileChars != Size && TargetChars != Size &&
                       Header.VariableTotalSize == Size && TargetAt + 2 * (TargetChars + 1) == Size;

  LineAscii(&Line, ": size ");
  LineDecimal(&Line, Size);
  LineAscii(&Line, ", attributes ");
  LineHex(&Line, Attributes, 1);
  LineAscii(&Line, ", capsule ");
  LineGuid(&Line, &Header.CapsuleGuid);
  LineAscii(&Line, ", status ");
  LineHex(&Line, Header.CapsuleStatus, 1);
  LineAscii(&Line, ", payload ");
  LineDecimal(&Line, Fmp.PayloadIndex);
  LineAscii(&Line, ", image index ");
  LineDecimal(&Line, Fmp.UpdateImageIndex);
  LineAscii(&Line, ", image type ");
  LineGuid(&Line, &Fmp.UpdateImageTypeId);
  // The strings are printed only when their bounds were proved; otherwise the line stops after the
  // fixed fields.
  if (SizesAgree) {
    LineAscii(&Line, ", file '");
    LineUcs2(&Line, reinterpret_cast<const CHAR16*>(Bytes + kRecordFixedBytes), FileChars);
    LineAscii(&Line, "', target '");
    LineUcs2(&Line, reinterpret_cast<const CHAR16*>(Bytes + TargetAt), TargetChars);
    LineAscii(&Line, "'");
  }
  // Printed before the checks, so the decoded values are on the console whichever of them fails.
  LinePrint(&Line);

  ReportCheck(Attributes == kRecordAttributes, "record is non-volatile with runtime access",
              nullptr);
  ReportCheck(SizesAgree, "record size is 68 + both strings with their NULs", nullptr);
  ReportCheck(CompareMem(&Header.CapsuleGuid, &kFmpCapsuleGuid, sizeof(EFI_GUID)) == 0 &&
                  Header.Reserved == 0 && Fmp.Version == 1,
              "record names the firmware-management capsule, version 1", nullptr);
  // Record N must describe payload N, so the check expects the payloads of a capsule to be
  // recorded in order, starting with payload 0 in Capsule0000.
  ReportCheck(Header.CapsuleStatus == EFI_SUCCESS && Fmp.PayloadIndex == Index,
              "record: payload delivered with EFI_SUCCESS", nullptr);
  gBS->FreePool(Data);
}

VOID CheckCapsuleLast(UINTN RecordCount) {
  CHAR16 Expected[12];
  // RecordCount must be at least 1, or the subtraction wraps around; CompanionCapsuleCheck refuses
  // zero.
  RecordName(RecordCount - 1, Expected);
  // The variable is expected as 11 characters without a NUL, 22 bytes. The zeroed twelfth element
  // terminates the text here, and Size offers only the 22 bytes, so a longer value makes
  // GetVariable fail.
  CHAR16 Last[kNameChars + 1] = {};
  UINTN Size = sizeof(CHAR16) * kNameChars;
  EFI_STATUS Status = gRT->GetVariable(u"CapsuleLast", &kCapsuleReportGuid, nullptr, &Size, Last);
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineUcs2(&Detail, Last, kNameChars);
  ReportCheck(!EFI_ERROR(Status) && Size == sizeof(CHAR16) * kNameChars &&
                  CompareMem(Last, Expected, Size) == 0,
              "CapsuleLast names the last record", &Detail);
}

// Each named file must be gone from the capsule directory; the rest of it is printed.
VOID CheckFilesGone(EFI_FILE_PROTOCOL* Root, const COMPANION_ARGUMENTS* Arguments) {
  // Starts at 1 because word 0 is the record count; the file names follow it.
  for (UINTN Index = 1; Index < Arguments->Count; Index++) {
    EFI_STATUS Status =
        OpenCapsuleFile(Root, Arguments->Word[Index], Arguments->Length[Index], EFI_FILE_MODE_READ);
    CONSOLE_LINE Detail;
    LineStart(&Detail);
    LineUcs2(&Detail, Arguments->Word[Index], Arguments->Length[Index]);
    LineAscii(&Detail, ", open status ");
    LineHex(&Detail, Status, 1);
    // Only EFI_NOT_FOUND proves the deletion. A successful open fails the check, and so does any
    // other error, such as one from the device.
    ReportCheck(Status == EFI_NOT_FOUND, "capsule file deleted", &Detail);
  }
  EFI_STATUS Status = ShowCapsuleDirectory(Root);
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), "\\EFI\\UpdateCapsule read to its end", &Detail);
}

VOID CheckNoBackup(EFI_FILE_PROTOCOL* Root) {
  EFI_FILE_PROTOCOL* Backup = nullptr;
  EFI_STATUS Status = Root->Open(Root, &Backup, u"CapUptBkTemp", EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(Status)) {
    Backup->Close(Backup);
  }
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "open status ");
  LineHex(&Detail, Status, 1);
  // As with the capsule files, an error other than EFI_NOT_FOUND does not count as absence.
  ReportCheck(Status == EFI_NOT_FOUND, "no CapUptBkTemp in the volume root", &Detail);
}

VOID CheckOsIndicationsClear() {
  UINT64 Value = 0;
  UINTN Size = sizeof(Value);
  EFI_STATUS Status =
      gRT->GetVariable(u"OsIndications", &EFI_GLOBAL_VARIABLE, nullptr, &Size, &Value);
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  if (EFI_ERROR(Status)) {
    LineAscii(&Detail, "absent");
  } else {
    LineHex(&Detail, Value, 16);
  }
  // Both an absent variable and one with the bit clear pass: 0x1 passes, 0x5 fails because 0x5 &
  // 0x4 is 0x4. Other read errors fail.
  ReportCheck(Status == EFI_NOT_FOUND || (!EFI_ERROR(Status) && (Value & 0x4) == 0),
              "OsIndications bit 0x4 clear", &Detail);
}

} // namespace

VOID CheckCapsuleResults(UINTN RecordCount, const COMPANION_ARGUMENTS* Arguments) {
  for (UINTN Index = 0; Index < RecordCount; Index++) {
    CheckRecord(Index);
  }
  CheckCapsuleLast(RecordCount);
  EFI_FILE_PROTOCOL* Root = nullptr;
  EFI_STATUS Status = OpenCompanionRoot(&Root);
  // A volume that does not open costs one failed check and skips the file checks; the variable
  // checks after it still run.
  if (EFI_ERROR(Status)) {
    CONSOLE_LINE Detail;
    LineStart(&Detail);
    LineHex(&Detail, Status, 1);
    ReportCheck(FALSE, "the companion's volume opened", &Detail);
  } else {
    CheckFilesGone(Root, Arguments);
    CheckNoBackup(Root);
    Root->Close(Root);
  }
  CheckOsIndicationsClear();
  ShowBootOptions();
}

EFI_STATUS CompanionCapsuleCheck(EFI_HANDLE, const COMPANION_ARGUMENTS* Arguments) {
  UINT64 Records = 0;
  // Zero is refused because CheckCapsuleLast subtracts one from the count. The number may also be
  // given in hexadecimal, so 0x64 is the same as 100.
  if (!ArgumentNumber(Arguments, 0, &Records) || Records == 0 || Records > 0x64) {
    PrintAscii("usage: companion.efi capsule-check RECORDS (1 to 100)");
    return EFI_INVALID_PARAMETER;
  }
  CheckCapsuleResults(static_cast<UINTN>(Records), Arguments);
  return ReportSummary();
}
