// The telemetry table as the operating system finds it: through the XSDT, with its header, its
// checksum and its body byte for byte.
#pragma once

#include "common/firmware_services/layouts/acpi.h"

// Patched: as exit boot services must leave it. Reports the checks.
VOID CheckPtdt(const EFI_ACPI_DESCRIPTION_HEADER* Ptdt, const EFI_ACPI_DESCRIPTION_HEADER* Xsdt,
               BOOLEAN Patched);
