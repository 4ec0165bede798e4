// Lookup of installed ACPI tables through the root table (XSDT or RSDT) that the RSDP names.
#pragma once

#include "common/firmware_services/layouts/acpi.h"
#include "common/firmware_services/protocols/acpi_table.h"

// The ACPI table protocol, refreshed by every GetAcpiRootTable.
extern EFI_ACPI_TABLE_PROTOCOL* mAcpiTable;

// Locates the ACPI table protocol into mAcpiTable, then returns the root table; none when either
// is missing.
EFI_ACPI_DESCRIPTION_HEADER* GetAcpiRootTable();

// The root table from the RSDP in the configuration table, using no boot service (safe inside
// exit boot services): the XSDT when the RSDP has one, else the RSDT; none otherwise.
EFI_ACPI_DESCRIPTION_HEADER* FindAcpiRootFromRsdp();

// The installed table whose signature is Signature, or none. The root's entries are 8 bytes wide
// in an XSDT and 4 in an RSDT; entries past the root's Length are never read, nor null ones.
EFI_ACPI_DESCRIPTION_HEADER* FindAcpiTable(const EFI_ACPI_DESCRIPTION_HEADER* Root,
                                           UINT32 Signature);

// The table's Length, or 0 when it is shorter than its header.
UINT32 AcpiTableLength(const EFI_ACPI_DESCRIPTION_HEADER* Table);

// Sets the checksum byte so that all Length bytes of the table sum to zero.
VOID AcpiTableChecksum(UINT8* Table, UINTN Length);
