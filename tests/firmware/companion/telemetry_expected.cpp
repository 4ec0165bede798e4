// The expected telemetry table body, CPER records and "MotherBoardHealth" values: record headers
// and fields written out byte by byte; entries and adapter data are the fixture's own bytes,
// which the records carry unchanged.
#include "tests/firmware/companion/telemetry_expected.h"

#include "common/base/memory.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/telemetry_acpi.h"
#include "tests/firmware/companion/telemetry_adapters.h"
#include "tests/firmware/companion/telemetry_guids.h"
#include "tests/firmware/companion/telemetry_hobs.h"

const UINT8 gHealthBefore[16] = {0xE8, 0x03, 0,    0,    0,    0,    0,    0,
                                 0x09, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
const UINT8 gHealthAfter[16] = {0x4C, 0x04, 0,    0,    0,    0,    0,    0,
                                0x0A, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};

namespace {

// Entry record headers: Type 0, Length, Revision 1, three zero bytes.
constexpr UINT8 kBootGuardHeader[] = {0x00, 0x00, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00};    // 68
constexpr UINT8 kMeHeader[] = {0x00, 0x00, 0x36, 0x00, 0x01, 0x00, 0x00, 0x00};           // 54
constexpr UINT8 kAdapterEntryHeader[] = {0x00, 0x00, 0x3A, 0x00, 0x01, 0x00, 0x00, 0x00}; // 58

// Information record heads: Type 1, Length, Revision 1, two zero bytes, HealthFlag, then the
// GUID (taken from the block) and DataOffset.
constexpr UINT8 kType0Head[] = {0x01, 0x00, 0x5E, 0x00, 0x01, 0x00, 0x00, 0x01};        // 94
constexpr UINT8 kType1Head[] = {0x01, 0x00, 0x3E, 0x00, 0x01, 0x00, 0x00, 0x00};        // 62
constexpr UINT8 kType1FlaggedHead[] = {0x01, 0x00, 0x3C, 0x00, 0x01, 0x00, 0x00, 0x01}; // 60
constexpr UINT8 kType3Head[] = {0x01, 0x00, 0x3A, 0x00, 0x01, 0x00, 0x00, 0x00};        // 58
constexpr UINT8 kDataOffset54[] = {0x36, 0x00, 0x00, 0x00};
constexpr UINT8 kDataOffset56[] = {0x38, 0x00, 0x00, 0x00};
// The first node of each adapter's device path as text, NUL included.
constexpr UINT8 kPciRootText[] = {'P', 0,   'c', 0,   'i', 0,   'R', 0,   'o', 0,   'o', 0, 't',
                                  0,   '(', 0,   '0', 0,   'x', 0,   '0', 0,   ')', 0,   0, 0};
constexpr UINT8 kPciText[] = {'P', 0, 'c', 0, 'i', 0, '(', 0, '0', 0, 'x', 0, '1', 0,
                              'F', 0, ',', 0, '0', 0, 'x', 0, '3', 0, ')', 0, 0,   0};
static_assert(sizeof(kPciRootText) == 26 && sizeof(kPciText) == 28);

// What exit boot services writes at DataOffset + 1 of the first-type record: the average
// 1100, the boot time 2000, the count 10.
constexpr UINT8 kHealthFields[] = {0x4C, 0x04, 0, 0, 0, 0, 0, 0,    0xD0,
                                   0x07, 0,    0, 0, 0, 0, 0, 0x0A, 0x00};

struct BYTES_OUT {
  UINT8* Cursor;
};

VOID Put(BYTES_OUT* Out, const VOID* Bytes, UINTN Size) {
  CopyMem(Out->Cursor, Bytes, Size);
  Out->Cursor += Size;
}

// An information record's head, GUID (block bytes 4-19), DataOffset and text.
VOID PutInfoHead(BYTES_OUT* Out, const UINT8* Head, const UINT8* Block, const UINT8* Offset,
                 const UINT8* Text, UINTN TextSize) {
  Put(Out, Head, 8);
  Put(Out, Block + 4, 16);
  Put(Out, Offset, 4);
  Put(Out, Text, TextSize);
}

// Sections as the CPER records hold them: the 28-byte header (the record's Length, Revision,
// four zero bytes, the flag, GUID and DataOffset) and the device text.
constexpr UINT8 kSectionType1[] = {0x3E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x0D,
                                   0xA3, 0xBF, 0x56, 0x22, 0x46, 0xA9, 0xE7, 0x39, 0x9B, 0x0A, 0x79,
                                   0xE7, 0xC7, 0x36, 0x00, 0x00, 0x00, 'P',  0,    'c',  0,    'i',
                                   0,    'R',  0,    'o',  0,    'o',  0,    't',  0,    '(',  0,
                                   '0',  0,    'x',  0,    '0',  0,    ')',  0,    0,    0};
constexpr UINT8 kSectionType3[] = {
    0x3A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC5, 0x1F, 0x72, 0x24, 0x60, 0x27,
    0x91, 0x43, 0xAA, 0x5A, 0x5C, 0x03, 0x24, 0xBE, 0x94, 0x19, 0x38, 0x00, 0x00, 0x00,
    'P',  0,    'c',  0,    'i',  0,    '(',  0,    '0',  0,    'x',  0,    '1',  0,
    'F',  0,    ',',  0,    '0',  0,    'x',  0,    '3',  0,    ')',  0,    0,    0};
// The first-type record's flag is 0 by then: the slow boot cleared it.
constexpr UINT8 kSectionType0[] = {0x5E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x1C, 0xA4,
                                   0x93, 0x9F, 0xA0, 0xC2, 0xE7, 0xAC, 0x1F, 0xF2, 0x48, 0x8F, 0x03,
                                   0xEE, 0xC3, 0x36, 0x00, 0x00, 0x00, 'P',  0,    'c',  0,    'i',
                                   0,    'R',  0,    'o',  0,    'o',  0,    't',  0,    '(',  0,
                                   '0',  0,    'x',  0,    '0',  0,    ')',  0,    0,    0};

// The constant bytes of the 200-byte CPER header, as (offset, bytes) pieces; the rest is zero
// apart from the time stamp, the IDs and the per-record fields, checked on their own.
struct CPER_PIECE {
  UINTN Offset;
  UINT8 Bytes[16];
  UINTN Size;
};
constexpr CPER_PIECE kCperConstant[] = {
    {0, {'C', 'P', 'E', 'R', 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, 12},
    {12, {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 8},
    // the boot notification type, 3D61A466-AB40-409A-A698-F362D464B38F
    {80,
     {0x66, 0xA4, 0x61, 0x3D, 0x40, 0xAB, 0x9A, 0x40, 0xA6, 0x98, 0xF3, 0x62, 0xD4, 0x64, 0xB3,
      0x8F},
     16},
    {128, {0xC8, 0x00, 0x00, 0x00}, 4},
    {136, {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 8},
    {176, {0x03, 0x00, 0x00, 0x00}, 4},
};
constexpr UINTN kTimeStampOffset = 24;
constexpr UINTN kPlatformIdOffset = 32;
constexpr UINTN kCreatorIdOffset = 64;
constexpr UINTN kRecordIdOffset = 96;
constexpr UINTN kRecordLengthOffset = 20;
constexpr UINTN kSectionLengthOffset = 132;
constexpr UINTN kSectionTypeOffset = 144;
constexpr UINTN kCperHeaderSize = 200;

// Plain-number time fields; the century byte counts from 1, so 21 for the years 2000 to 2099.
BOOLEAN TimeStampPlausible(const UINT8* Stamp) {
  return Stamp[0] < 60 && Stamp[1] < 60 && Stamp[2] < 24 && Stamp[3] == 0 && Stamp[4] >= 1 &&
         Stamp[4] <= 31 && Stamp[5] >= 1 && Stamp[5] <= 12 && Stamp[7] == 21;
}

} // namespace

VOID BuildExpectedPtdtBody(UINT8* Body, BOOLEAN Patched) {
  BYTES_OUT Out = {Body};
  Put(&Out, kBootGuardHeader, sizeof(kBootGuardHeader));
  Put(&Out, gTelemetryHobBootGuard + TELEMETRY_HOB_ENTRY_OFFSET,
      sizeof(gTelemetryHobBootGuard) - TELEMETRY_HOB_ENTRY_OFFSET);
  Put(&Out, kMeHeader, sizeof(kMeHeader));
  Put(&Out, gTelemetryHobMe + TELEMETRY_HOB_ENTRY_OFFSET,
      sizeof(gTelemetryHobMe) - TELEMETRY_HOB_ENTRY_OFFSET);
  Put(&Out, kAdapterEntryHeader, sizeof(kAdapterEntryHeader));
  Put(&Out, gAdapterEntryBlock + 4, 50);
  Put(&Out, kAdapterEntryHeader, sizeof(kAdapterEntryHeader));
  Put(&Out, gAdapterEntryBlock + 54, 50);

  PutInfoHead(&Out, kType0Head, gAdapterType0Block, kDataOffset54, kPciRootText,
              sizeof(kPciRootText));
  Put(&Out, gAdapterType0Block + 28, sizeof(gAdapterType0Block) - 28);
  PutInfoHead(&Out, kType1Head, gAdapterType1Block, kDataOffset54, kPciRootText,
              sizeof(kPciRootText));
  Put(&Out, gAdapterType1Block + 28, sizeof(gAdapterType1Block) - 28);
  PutInfoHead(&Out, kType1FlaggedHead, gAdapterType1FlaggedBlock, kDataOffset56, kPciText,
              sizeof(kPciText));
  Put(&Out, gAdapterType1FlaggedBlock + 28, sizeof(gAdapterType1FlaggedBlock) - 28);
  PutInfoHead(&Out, kType3Head, gAdapterType3Block, kDataOffset56, kPciText, sizeof(kPciText));
  Put(&Out, gAdapterType3Block + 28, sizeof(gAdapterType3Block) - 28);

  if (Patched) {
    UINT8* Record = Body + PTDT_TYPE0_RECORD_OFFSET;
    Record[7] = 0; // HealthFlag: the boot was slow
    CopyMem(Record + PTDT_TYPE0_DATA_OFFSET + 1, kHealthFields, sizeof(kHealthFields));
  }
}

const EXPECTED_HW_ERR_REC gRecordType1 = {"HwErrRec0000 holds the second-type record", 0,
                                          &gCompanionInfoType1, kSectionType1,
                                          sizeof(kSectionType1)};
const EXPECTED_HW_ERR_REC gRecordType3 = {"HwErrRec0002 holds the fourth-type record", 2,
                                          &gCompanionInfoType3, kSectionType3,
                                          sizeof(kSectionType3)};
const EXPECTED_HW_ERR_REC gRecordType0 = {"HwErrRec0003 holds the first-type record", 3,
                                          &gCompanionInfoType0, kSectionType0,
                                          sizeof(kSectionType0)};

VOID CheckHwErrRecBytes(const UINT8* Data, UINTN Size, const EXPECTED_HW_ERR_REC* Expected,
                        const EFI_GUID* Uuid) {
  UINT8 Want[kCperHeaderSize + 64] = {};
  const UINTN WantSize = kCperHeaderSize + Expected->SectionSize;
  for (const CPER_PIECE& Piece : kCperConstant) {
    CopyMem(Want + Piece.Offset, Piece.Bytes, Piece.Size);
  }
  PutLittleEndian(Want + kRecordLengthOffset, WantSize, 4);
  PutLittleEndian(Want + kRecordIdOffset, Expected->Index, 8);
  PutLittleEndian(Want + kSectionLengthOffset, Expected->SectionSize, 4);
  CopyMem(Want + kSectionTypeOffset, Expected->SectionType, sizeof(EFI_GUID));
  CopyMem(Want + kPlatformIdOffset, Uuid, sizeof(EFI_GUID));
  CopyMem(Want + kCreatorIdOffset, Uuid, sizeof(EFI_GUID));
  CopyMem(Want + kCperHeaderSize, Expected->Section, Expected->SectionSize);

  CONSOLE_LINE Detail;
  LineStart(&Detail);
  BOOLEAN Passed = Size == WantSize;
  if (!Passed) {
    LineAscii(&Detail, "size ");
    LineDecimal(&Detail, Size);
    LineAscii(&Detail, ", expected ");
    LineDecimal(&Detail, WantSize);
  } else if (!TimeStampPlausible(Data + kTimeStampOffset)) {
    Passed = FALSE;
    LineAscii(&Detail, "time stamp not plain numbers with century 21:");
    for (UINTN Index = 0; Index < 8; Index++) {
      LineAscii(&Detail, " ");
      LineHex(&Detail, Data[kTimeStampOffset + Index], 2);
    }
  } else {
    for (UINTN Offset = 0; Offset < Size && Passed; Offset++) {
      const BOOLEAN TimeStamp = Offset >= kTimeStampOffset && Offset < kTimeStampOffset + 8;
      if (!TimeStamp && Data[Offset] != Want[Offset]) {
        Passed = FALSE;
        LineAscii(&Detail, "byte ");
        LineDecimal(&Detail, Offset);
        LineAscii(&Detail, " is ");
        LineHex(&Detail, Data[Offset], 2);
        LineAscii(&Detail, ", expected ");
        LineHex(&Detail, Want[Offset], 2);
      }
    }
  }
  ReportCheck(Passed, Expected->Name, &Detail);
}
