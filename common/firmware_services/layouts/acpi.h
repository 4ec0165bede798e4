// ACPI layouts the board driver reads and builds: the RSDP, the common table header, the root
// tables' entry widths, and the firmware performance data table with its boot record.
#pragma once

#include "common/firmware_services/efi_types.h"

// Configuration-table names of the RSDP.
inline constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
inline constexpr EFI_GUID ACPI_TABLE_GUID = {
    0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3C, 0xC1, 0x4D}};

#pragma pack(push, 1)
// Root system description pointer (revision 2 layout; revision 0 ends after RsdtAddress).
struct EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER {
  UINT64 Signature; // "RSD PTR "
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 Revision;
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
};

// The header that opens every description table.
struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length; // whole table, header included
  UINT8 Revision;
  UINT8 Checksum; // makes the 8-bit sum of all Length bytes zero
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};

// A record of the firmware performance data table: the pointer to the basic boot table.
struct EFI_ACPI_FPDT_BOOT_PERFORMANCE_TABLE_POINTER_RECORD {
  UINT16 Type; // 0
  UINT8 Length;
  UINT8 Revision;
  UINT32 Reserved;
  UINT64 BootPerformanceTablePointer;
};

// The basic boot performance table ("FBPT") with its one boot record, times in nanoseconds.
struct EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE {
  UINT32 Signature;
  UINT32 Length;
  UINT16 RecordType;
  UINT8 RecordLength;
  UINT8 RecordRevision;
  UINT32 Reserved;
  UINT64 ResetEnd;
  UINT64 OsLoaderLoadImageStart;
  UINT64 OsLoaderStartImageStart;
  UINT64 ExitBootServicesEntry;
  UINT64 ExitBootServicesExit;
};
#pragma pack(pop)
static_assert(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36);
static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, Revision) == 15);
static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, RsdtAddress) == 16);
static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, XsdtAddress) == 24);
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36);
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum) == 9);
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemId) == 10);
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemTableId) == 16);
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, CreatorRevision) == 32);
static_assert(sizeof(EFI_ACPI_FPDT_BOOT_PERFORMANCE_TABLE_POINTER_RECORD) == 16);
static_assert(offsetof(EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE, OsLoaderStartImageStart) == 32);
static_assert(sizeof(EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE) == 56);

// Root-table entry widths: the XSDT holds 64-bit addresses, the RSDT 32-bit ones.
inline constexpr UINTN ACPI_XSDT_ENTRY_SIZE = 8;
inline constexpr UINTN ACPI_RSDT_ENTRY_SIZE = 4;

// Table signatures, as the little-endian value of their four characters.
constexpr UINT32 AcpiSignature(char A, char B, char C, char D) {
  return static_cast<UINT32>(static_cast<UINT8>(A)) |
         static_cast<UINT32>(static_cast<UINT8>(B)) << 8 |
         static_cast<UINT32>(static_cast<UINT8>(C)) << 16 |
         static_cast<UINT32>(static_cast<UINT8>(D)) << 24;
}
inline constexpr UINT32 EFI_ACPI_XSDT_SIGNATURE = AcpiSignature('X', 'S', 'D', 'T');
inline constexpr UINT32 EFI_ACPI_RSDT_SIGNATURE = AcpiSignature('R', 'S', 'D', 'T');
inline constexpr UINT32 EFI_ACPI_FPDT_SIGNATURE = AcpiSignature('F', 'P', 'D', 'T');
