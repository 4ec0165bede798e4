// The SMBIOS 3.0 (64-bit) entry point that locates the structure table.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINT8 SMBIOS_3_0_ENTRY_POINT_REVISION = 1;

#pragma pack(push, 1)
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5];             // "_SM3_"
  UINT8 EntryPointStructureChecksum; // all bytes of the entry point sum to 0
  UINT8 EntryPointLength;            // 0x18
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision; // 1: the 3.0 layout
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18);
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 12);
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 16);

// Where dmidecode's binary dump (--dump-bin, read back with --from-dump) puts the structure
// table: the entry point at file offset 0 gives this offset as the table address.
inline constexpr UINT64 SMBIOS_DUMP_TABLE_OFFSET = 0x20;
