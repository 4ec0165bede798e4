// The companion's HOBs and the records expected from them, written out byte by byte.
#include "tests/firmware/companion/hob_fixture.h"

#include "common/firmware_services/efi_hob.h"

namespace {

// OEM strings structure (type 11) with two strings.
constexpr UINT8 kOemStrings[] = {0x0B, 0x05, 0x00, 0x00, 0x02, 'C', 'o', 'm',  'p', 'a', 'n',
                                 'i',  'o',  'n',  ' ',  'O',  'E', 'M', ' ',  'o', 'n', 'e',
                                 0x00, 'C',  'o',  'm',  'p',  'a', 'n', 'i',  'o', 'n', ' ',
                                 'O',  'E',  'M',  ' ',  't',  'w', 'o', 0x00, 0x00};
// OEM-specific structure (type 200) without strings: the set is the two closing NULs.
constexpr UINT8 kOemNoStrings[] = {0xC8, 0x08, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00};

// FVI list with no entries and an empty string set.
constexpr UINT8 kFviEmptyHob[] = {0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00};
constexpr UINT8 kFviEmptyRecord[] = {0xDD, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};

// FVI list whose HOB ends before its string set does: the length field covers "CUT" and its
// NUL, not the closing one.
constexpr UINT8 kFviShortHob[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x09,
                                  0x08, 0x07, 0x06, 0x05, 'C',  'U',  'T',  0x00};
static_assert((sizeof(EFI_HOB_GUID_TYPE) + sizeof(kFviShortHob)) % 8 == 0,
              "no padding may close the short HOB's string set");

// FVI list with two entries (name and value, name only), three strings and bytes after the set
// that are not part of the record.
constexpr UINT8 kFviTwoHob[] = {
    0x5A, 0x5A, 0x5A, 0x5A, 0x02, 0x01, 0x02, 0x01, 0x02, 0x03, 0x56, 0x04, 0x03, 0x00, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 'F',  'V',  'I',  ' ',  'o',  'n',  'e',  0x00, 'v',  '1',  '.',  '2',  '.',
    '3',  0x00, 'F',  'V',  'I',  ' ',  't',  'w',  'o',  0x00, 0x00, 0xEE, 0xEE, 0xEE};
constexpr UINT8 kFviTwoRecord[] = {0xDD, 0x13, 0x00, 0x00, 0x02, 0x01, 0x02, 0x01, 0x02, 0x03, 0x56,
                                   0x04, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'F',  'V',  'I',
                                   ' ',  'o',  'n',  'e',  0x00, 'v',  '1',  '.',  '2',  '.',  '3',
                                   0x00, 'F',  'V',  'I',  ' ',  't',  'w',  'o',  0x00, 0x00};

// Cache HOBs of processor 0: a 48 KiB L1 data cache and a 1280 KiB L2, both enabled and
// write-back, each with its socket designation as string 1.
constexpr UINT8 kCacheL1Hob[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0x01, 0x30, 0x00, 0x30, 0x00,
                                 0x20, 0x00, 0x20, 0x00, 0x00, 0x05, 0x04, 0x09, 0x30, 0x00, 0x00,
                                 0x00, 0x30, 0x00, 0x00, 0x00, 'C',  'o',  'm',  'p',  'a',  'n',
                                 'i',  'o',  'n',  ' ',  'L',  '1',  0x00, 0x00};
constexpr UINT8 kCacheL2Hob[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x81, 0x01, 0x00, 0x05, 0x00, 0x05,
                                 0x20, 0x00, 0x20, 0x00, 0x00, 0x05, 0x05, 0x07, 0x00, 0x05, 0x00,
                                 0x00, 0x00, 0x05, 0x00, 0x00, 'C',  'o',  'm',  'p',  'a',  'n',
                                 'i',  'o',  'n',  ' ',  'L',  '2',  0x00, 0x00};
// Cache HOB of processor 1 whose string set never ends inside the HOB: no record may come of it.
constexpr UINT8 kCacheUnendedHob[] = {
    0x01, 0x00, 0x00, 0x00, 0x01, 0x80, 0x01, 0x30, 0x00, 0x30, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00,
    0x05, 0x04, 0x09, 0x30, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 'U',  'N',  'E',  'N',  'D'};
static_assert((sizeof(EFI_HOB_GUID_TYPE) + sizeof(kCacheUnendedHob)) % 8 == 0,
              "no padding may close the unended HOB's string set");
// Processor HOB of processor 0: a central processor of family 0xC6 with eight cores and sixteen
// threads, its manufacturer first (the flag at 7) and its version after it.
constexpr UINT8 kProcessorHob[] = {
    0x00, 0x00, 0x00, 0x00, 0x03, 0xC6, 0x00, 0x01, 0xEA, 0x06, 0x09, 0x00, 0xFF, 0xFB, 0xEB,
    0xBF, 0x00, 0x8B, 0x64, 0x00, 0x5C, 0x12, 0x10, 0x0E, 0x41, 0x01, 0x08, 0x00, 0x08, 0x00,
    0x10, 0x00, 0xFC, 0x00, 'C',  'o',  'm',  'p',  'a',  'n',  'i',  'o',  'n',  ' ',  'V',
    'e',  'n',  'd',  'o',  'r',  0x00, 'C',  'o',  'm',  'p',  'a',  'n',  'i',  'o',  'n',
    ' ',  'P',  'r',  'o',  'c',  'e',  's',  's',  'o',  'r',  0x00};

} // namespace

const CHAR8 gSkippedFviText[] = "CUT";

const FIXTURE_HOB gFixtureHobs[] = {
    {&gSmbiosRecordHobGuid, kOemStrings, sizeof(kOemStrings)},
    {&gFviRecordHobGuid, kFviEmptyHob, sizeof(kFviEmptyHob)},
    {&gSmbiosRecordHobGuid, kOemNoStrings, sizeof(kOemNoStrings)},
    {&gFviRecordHobGuid, kFviShortHob, sizeof(kFviShortHob)},
    {&gFviRecordHobGuid, kFviTwoHob, sizeof(kFviTwoHob)},
    {&gCacheInfoHobGuid, kCacheL1Hob, sizeof(kCacheL1Hob)},
    {&gCacheInfoHobGuid, kCacheUnendedHob, sizeof(kCacheUnendedHob)},
    {&gCacheInfoHobGuid, kCacheL2Hob, sizeof(kCacheL2Hob)},
    {&gProcessorInfoHobGuid, kProcessorHob, sizeof(kProcessorHob)},
};
const UINTN gFixtureHobCount = sizeof(gFixtureHobs) / sizeof(gFixtureHobs[0]);

const EXPECTED_RECORD gExpectedRecords[] = {
    {"SMBIOS record from HOB: OEM strings", kOemStrings, sizeof(kOemStrings)},
    {"SMBIOS record from HOB: OEM type 200 without strings", kOemNoStrings, sizeof(kOemNoStrings)},
    {"FVI record from HOB: no entries", kFviEmptyRecord, sizeof(kFviEmptyRecord)},
    {"FVI record from HOB: two entries", kFviTwoRecord, sizeof(kFviTwoRecord)},
};
const UINTN gExpectedRecordCount = sizeof(gExpectedRecords) / sizeof(gExpectedRecords[0]);

UINTN FixtureHobSize(const FIXTURE_HOB* Hob) {
  return (sizeof(EFI_HOB_GUID_TYPE) + Hob->DataSize + 7) & ~static_cast<UINTN>(7);
}
