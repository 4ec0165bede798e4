// The ACPI table protocol: installs a copy of a table and removes it again by its key.
#pragma once

#include "common/firmware_services/efi_types.h"

// Lets a driver publish an ACPI table and withdraw it later. Installing writes a key through
// TableKey, and uninstalling takes that same key, so the caller keeps it for as long as the table
// may have to go.
struct EFI_ACPI_TABLE_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_ACPI_TABLE_INSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL* This,
                                                              const VOID* AcpiTableBuffer,
                                                              UINTN AcpiTableBufferSize,
                                                              UINTN* TableKey);
typedef EFI_STATUS(EFIAPI* EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL* This,
                                                                UINTN TableKey);

// Callers reach each function by its slot, so the member order is part of the binary interface.
struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE UninstallAcpiTable;
};
static_assert(sizeof(EFI_ACPI_TABLE_PROTOCOL) == 16);

inline constexpr EFI_GUID EFI_ACPI_TABLE_PROTOCOL_GUID = {
    0xFFE06BDD, 0x6107, 0x46A6, {0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C}};
