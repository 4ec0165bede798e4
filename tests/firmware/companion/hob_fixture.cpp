// The companion's HOBs and the records expected from them, written out byte by byte.
#include "tests/firmware/companion/hob_fixture.h"

#include "common/firmware_services/efi_hob.h"
#include "tests/firmware/companion/telemetry_hobs.h"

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

} // namespace

const CHAR8 gSkippedFviText[] = "CUT";

const FIXTURE_HOB gFixtureHobs[] = {
    {&gSmbiosRecordHobGuid, kOemStrings, sizeof(kOemStrings)},
    {&gFviRecordHobGuid, kFviEmptyHob, sizeof(kFviEmptyHob)},
    {&gSmbiosRecordHobGuid, kOemNoStrings, sizeof(kOemNoStrings)},
    {&gFviRecordHobGuid, kFviShortHob, sizeof(kFviShortHob)},
    {&gFviRecordHobGuid, kFviTwoHob, sizeof(kFviTwoHob)},
    {&gCompanionTelemetryHobName, gTelemetryHobBootGuard, sizeof(gTelemetryHobBootGuard)},
    {&gCompanionTelemetryHobName, gTelemetryHobEmpty, sizeof(gTelemetryHobEmpty)},
    {&gCompanionTelemetryHobName, gTelemetryHobMe, sizeof(gTelemetryHobMe)},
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
