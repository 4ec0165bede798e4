// Checks of the installed telemetry table against its layout: signature, Length 36 + body,
// revision 0, the root table's OEM fields, OEM revision 5, creator "MSFT" 0x0100000D, a checksum
// that makes the table sum to zero, and the expected records.
#include "tests/firmware/companion/telemetry_ptdt_check.h"

#include "common/base/memory.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/telemetry_acpi.h"
#include "tests/firmware/companion/telemetry_expected.h"

namespace {

// These 12 bytes cover offsets 24 to 35 of the header, numbers low byte first, so the comparison
// ends exactly where the body begins at 36.
constexpr UINT8 kTail[] = {0x05, 0x00, 0x00, 0x00, 'M', 'S', 'F', 'T', 0x0D, 0x00, 0x00, 0x01};
constexpr UINTN kTailOffset = 24;
constexpr UINTN kHeaderSize = 36;

// Rebuilt by every CheckPtdt call that gets as far as the records, because the expected bytes
// differ before and after exit boot services.
UINT8 mExpectedBody[PTDT_EXPECTED_BODY_SIZE];

// Body must have PTDT_EXPECTED_BODY_SIZE readable bytes, which CheckPtdt ensures by checking
// Length first. The loop ends at the first mismatch, so the detail names one byte; its offset
// counts from the body, so body byte 0 is table byte 36.
VOID ReportFirstDifference(const UINT8* Body, const CHAR8* Name) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  BOOLEAN Same = TRUE;
  for (UINTN Offset = 0; Offset < PTDT_EXPECTED_BODY_SIZE && Same; Offset++) {
    if (Body[Offset] != mExpectedBody[Offset]) {
      Same = FALSE;
      LineAscii(&Detail, "body byte ");
      LineDecimal(&Detail, Offset);
      LineAscii(&Detail, " is ");
      LineHex(&Detail, Body[Offset], 2);
      LineAscii(&Detail, ", expected ");
      LineHex(&Detail, mExpectedBody[Offset], 2);
    }
  }
  ReportCheck(Same, Name, &Detail);
}

// The whole table in hex, 32 bytes a line, so that a failure can be read from the log.
VOID DumpTable(const UINT8* Bytes, UINTN Length) {
  // The last line may be short: 100 bytes give lines at +0, +32, +64 and +96, the last with four
  // bytes.
  for (UINTN Offset = 0; Offset < Length; Offset += 32) {
    CONSOLE_LINE Line;
    LineStart(&Line);
    LineAscii(&Line, "PTDT +");
    LineDecimal(&Line, Offset);
    LineAscii(&Line, ":");
    for (UINTN Index = Offset; Index < Length && Index < Offset + 32; Index++) {
      LineAscii(&Line, " ");
      LineHex(&Line, Bytes[Index], 2);
    }
    LinePrint(&Line);
  }
}

} // namespace

VOID CheckPtdt(const EFI_ACPI_DESCRIPTION_HEADER* Ptdt, const EFI_ACPI_DESCRIPTION_HEADER* Xsdt,
               BOOLEAN Patched) {
  ReportCheck(Ptdt != nullptr && Xsdt != nullptr, "PTDT listed in the XSDT", nullptr);
  if (Ptdt == nullptr || Xsdt == nullptr) {
    return;
  }
  const auto* Bytes = reinterpret_cast<const UINT8*>(Ptdt);
  const auto* Root = reinterpret_cast<const UINT8*>(Xsdt);
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "Length ");
  LineDecimal(&Detail, Ptdt->Length);
  LineAscii(&Detail, ", revision ");
  LineDecimal(&Detail, Ptdt->Revision);
  LineAscii(&Detail, ", OEM ID \"");
  // The OEM ID is six characters with no terminator, so each one is printed as a string of its
  // own.
  for (UINTN Index = 0; Index < 6; Index++) {
    const CHAR8 Char[2] = {static_cast<CHAR8>(Bytes[10 + Index]), 0};
    LineAscii(&Detail, Char);
  }
  LineAscii(&Detail, "\"");
  // Length is tested first, so the comparisons run only on a table of the expected size. The 14
  // bytes from offset 10 are the OEM ID (6) and the OEM table ID (8), both of which must equal the
  // XSDT's.
  ReportCheck(Ptdt->Length == PTDT_EXPECTED_LENGTH && Ptdt->Revision == 0 &&
                  CompareMem(Bytes + 10, "BOCHS ", 6) == 0 &&
                  CompareMem(Bytes + 10, Root + 10, 14) == 0 &&
                  CompareMem(Bytes + kTailOffset, kTail, sizeof(kTail)) == 0,
              Patched ? "PTDT header after exit boot services"
                      : "PTDT header: Length 548, "
                        "revision 0, the XSDT's OEM "
                        "fields, OEM revision 5, MSFT "
                        "0x0100000D",
              &Detail);
  // The checks below read a fixed 512-byte body, so a table of another length is dumped instead.
  // The cap of 4096 keeps a wild Length from flooding the log.
  if (Ptdt->Length != PTDT_EXPECTED_LENGTH) {
    DumpTable(Bytes, Ptdt->Length < 4096 ? Ptdt->Length : 4096);
    return;
  }
  LineStart(&Detail);
  LineAscii(&Detail, "sum ");
  LineHex(&Detail, ByteSum(Bytes, Ptdt->Length), 2);
  ReportCheck(ByteSum(Bytes, Ptdt->Length) == 0,
              Patched ? "PTDT checksum after exit boot services makes the table sum to zero"
                      : "PTDT checksum at ready to boot makes the table sum to zero",
              &Detail);
  BuildExpectedPtdtBody(mExpectedBody, Patched);
  ReportFirstDifference(Bytes + kHeaderSize,
                        Patched ? "PTDT records after exit boot services: the first-type record "
                                  "holds average 1100, boot time 2000, count 10, flag 0"
                                : "PTDT records at ready to boot: two HOB entries, two adapter "
                                  "entries, four information records");
}
