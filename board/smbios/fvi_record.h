// The firmware-version-information (FVI) record: OEM SMBIOS type 0xDD, a list of named
// components with an optional value text and a four-part version each.
#pragma once

#include "common/firmware_services/protocols/smbios.h"

inline constexpr EFI_SMBIOS_TYPE SMBIOS_TYPE_FVI = 0xDD;
// The formatted area's length is one byte: 5 + 7 x 35 = 250 is the most it can describe.
inline constexpr UINT8 FVI_MAX_ENTRIES = 35;

// Version bytes and build of a component whose version is unavailable.
inline constexpr UINT8 FVI_VERSION_UNAVAILABLE = 0xFF;
inline constexpr UINT16 FVI_BUILD_UNAVAILABLE = 0xFFFF;

#pragma pack(push, 1)
struct FVI_ENTRY {
  UINT8 NameString;  // string number in the record's string set; 0 = none
  UINT8 ValueString; // 0 = none
  UINT8 Major;
  UINT8 Minor;
  UINT8 Revision;
  UINT16 Build;
};

// The formatted area opens with this header; Count entries and then the string set follow.
struct FVI_RECORD_HEADER {
  EFI_SMBIOS_TABLE_HEADER Header; // Length = 5 + 7 x Count
  UINT8 Count;
};
#pragma pack(pop)
static_assert(sizeof(FVI_ENTRY) == 7);
static_assert(offsetof(FVI_ENTRY, Build) == 5);
static_assert(sizeof(FVI_RECORD_HEADER) == 5);
static_assert(offsetof(FVI_RECORD_HEADER, Count) == 4);

// Formatted-area length of a record with Count entries.
constexpr UINTN FviFormattedLength(UINTN Count) {
  return sizeof(FVI_RECORD_HEADER) + Count * sizeof(FVI_ENTRY);
}
