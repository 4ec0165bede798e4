// Reads FmpSampleImage0000 on, until the first absent one, by the record layout of the sample
// driver's README: version, image index, vendor-code flag, size, CRC-32, stored bytes.
#include "tests/firmware/companion/fmp_sample_records.h"

#include "common/firmware_services/services.h"
#include "tests/firmware/companion/capsule_volume.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// The sample's vendor GUID, written out from its README.
constexpr EFI_GUID kFmpSampleVariableGuid = {
    0x0777ED6C, 0x19FE, 0x4E0B, {0x8F, 0x0A, 0x28, 0x93, 0xBA, 0x0A, 0x67, 0xCF}};
constexpr UINTN kRecordHeaderBytes = 24;
constexpr UINTN kMaxRecords = 0x100;

// Starts at the highest byte, so the first byte ends up lowest: bytes 34 12 give 0x12, then
// 0x1234. Count may be at most 8, the width of the result.
UINT64 Little(const UINT8* Bytes, UINTN Count) {
  UINT64 Value = 0;
  for (UINTN Index = Count; Index > 0; Index--) {
    Value = (Value << 8) | Bytes[Index - 1];
  }
  return Value;
}

} // namespace

EFI_STATUS CompanionFmpSample(EFI_HANDLE, const COMPANION_ARGUMENTS*) {
  UINTN Found = 0;
  for (; Found < kMaxRecords; Found++) {
    CHAR16 Name[] = u"FmpSampleImage0000";
    for (UINTN At = 0; At < 4; At++) {
      // The four digits start at index 14, after the letters of the name, highest digit first.
      // Found = 0x1A gives 0, 0, 1, A and so FmpSampleImage001A.
      Name[14 + At] = static_cast<CHAR16>("0123456789ABCDEF"[(Found >> (4 * (3 - At))) & 0xF]);
    }
    VOID* Data = nullptr;
    UINTN Size = 0;
    // The first name that cannot be read ends the walk, so Found is the length of the unbroken run
    // from 0000.
    if (EFI_ERROR(ReadVariable(Name, &kFmpSampleVariableGuid, &Data, &Size, nullptr))) {
      break;
    }
    const auto* Bytes = static_cast<const UINT8*>(Data);
    // The size test must stay first: it keeps the later reads inside the header. The stored bytes
    // may be fewer than the image size but not more, and with the header they must fill the
    // variable exactly: 100 stored bytes need a size of 124.
    BOOLEAN Whole = Size >= kRecordHeaderBytes && Little(Bytes, 4) == 1 &&
                    Little(Bytes + 20, 4) <= Little(Bytes + 8, 8) &&
                    kRecordHeaderBytes + Little(Bytes + 20, 4) == Size;
    CONSOLE_LINE Line;
    LineStart(&Line);
    LineUcs2(&Line, Name, 18);
    ReportCheck(Whole, "sample record holds its header and stored bytes", &Line);
    if (Whole) {
      LineStart(&Line);
      LineAscii(&Line, "fmp sample: SetImage ");
      LineDecimal(&Line, Found);
      LineAscii(&Line, ": image index ");
      LineDecimal(&Line, Bytes[4]);
      LineAscii(&Line, ", ");
      LineDecimal(&Line, Little(Bytes + 8, 8));
      LineAscii(&Line, " bytes, crc32 ");
      LineHex(&Line, Little(Bytes + 16, 4), 8);
      LinePrint(&Line);
    }
    // Each pass gets its own buffer, which is freed whether or not the record was whole.
    gBS->FreePool(Data);
  }
  // Without this check a run with no records at all would report no failure.
  ReportCheck(Found > 0, "FmpSampleDxe recorded an image", nullptr);
  return ReportSummary();
}
