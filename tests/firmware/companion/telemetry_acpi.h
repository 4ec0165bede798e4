// The ACPI tables as the operating system would find them: the RSDP in the configuration
// table, the XSDT it points at, and the tables the XSDT lists; and the FPDT the companion
// installs when the firmware has none.
#pragma once

#include "common/firmware_services/layouts/acpi.h"

// The XSDT, or none.
const EFI_ACPI_DESCRIPTION_HEADER* CompanionXsdt();
// The table the XSDT lists under the signature ("PTDT"), or none.
EFI_ACPI_DESCRIPTION_HEADER* CompanionFindTable(const CHAR8* Signature);
// The 8-bit sum of Length bytes.
UINT8 ByteSum(const VOID* Bytes, UINTN Length);
// Writes the low Size bytes of Value, least significant first.
VOID PutLittleEndian(UINT8* Bytes, UINT64 Value, UINTN Size);
// Installs an FPDT whose basic boot performance table reports Nanoseconds as the start of the
// operating-system loader, unless the firmware has an FPDT already. Reports the check.
VOID InstallFpdtIfMissing(UINT64 Nanoseconds);
