// The GUID HOBs the companion adds to the HOB list before the drivers load, and the SMBIOS
// records the board driver must publish from them.
#pragma once

#include "common/firmware_services/efi_types.h"

struct FIXTURE_HOB {
  const EFI_GUID* Name;
  const UINT8* Data;
  UINT16 DataSize;
};

struct EXPECTED_RECORD {
  const CHAR8* Name;
  const UINT8* Bytes; // whole structure; the handle bytes are not compared
  UINTN Size;
};

inline constexpr EFI_GUID gSmbiosRecordHobGuid = {
    0x798E722E, 0x15B2, 0x4E13, {0x8A, 0xE9, 0x6B, 0xA3, 0x0F, 0xF7, 0xF1, 0x67}};
inline constexpr EFI_GUID gFviRecordHobGuid = {
    0x947C974A, 0xC5AA, 0x48A2, {0xA4, 0x77, 0x1A, 0x4C, 0x9F, 0x52, 0xE7, 0x82}};

inline constexpr UINT8 SMBIOS_TYPE_FVI = 0xDD;

extern const FIXTURE_HOB gFixtureHobs[];
extern const UINTN gFixtureHobCount;
extern const EXPECTED_RECORD gExpectedRecords[];
extern const UINTN gExpectedRecordCount;
// Text that only the FVI HOB with a short length field carries: no record may hold it.
extern const CHAR8 gSkippedFviText[];

// Bytes the HOB takes in the list, its length field: header, name and data, rounded up to 8 so
// that the list stays aligned.
UINTN FixtureHobSize(const FIXTURE_HOB* Hob);
