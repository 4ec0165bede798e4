// The GUID HOBs the companion adds to the HOB list before the drivers load, and the SMBIOS
// records the board driver must publish from them.
#pragma once

#include "common/firmware_services/board_guids.h"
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
