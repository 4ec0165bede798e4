// The entries of the board's own FVI record and their name and value texts. Collectors write
// their entry while boot goes on; the record is published once the drivers are connected.
#pragma once

#include "board/smbios/fvi_record.h"

enum PLATFORM_FVI_ENTRY_INDEX : UINTN {
  PLATFORM_FVI_LAN_PHY = 0,
  PLATFORM_FVI_SENSOR_FIRMWARE = 1,
  PLATFORM_FVI_DEBUG_MODE = 2,
  PLATFORM_FVI_PERFORMANCE_MODE = 3,
  PLATFORM_FVI_DEBUG_USB = 4,
  PLATFORM_FVI_ICC_OVERCLOCKING = 5,
  PLATFORM_FVI_UNDI = 6,
  PLATFORM_FVI_EC_FIRMWARE = 7,
  PLATFORM_FVI_GOP = 8,
  PLATFORM_FVI_CEDAR_VALE = 9,
  PLATFORM_FVI_PLATFORM_VERSION = 10,
  PLATFORM_FVI_CLIENT_SILICON = 11,
  PLATFORM_FVI_ENTRY_COUNT = 12,
};

// Two string slots per entry, name before value; none for an empty slot.
inline constexpr UINTN PLATFORM_FVI_STRING_SLOTS = 2 * PLATFORM_FVI_ENTRY_COUNT;

extern FVI_ENTRY mPlatformFviEntries[PLATFORM_FVI_ENTRY_COUNT];
extern const CHAR8* const mPlatformFviStrings[PLATFORM_FVI_STRING_SLOTS];

// Sets an entry's four version fields.
VOID SetPlatformFviVersion(UINTN Index, UINT8 Major, UINT8 Minor, UINT8 Revision, UINT16 Build);
