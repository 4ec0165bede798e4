// The boot-telemetry ACPI table ("PTDT"), built at ready to boot.
#pragma once

#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/layouts/acpi.h"

inline constexpr UINT32 PTDT_SIGNATURE = AcpiSignature('P', 'T', 'D', 'T');
inline constexpr UINT32 PTDT_OEM_REVISION = 5;
inline constexpr UINT32 PTDT_CREATOR_ID = AcpiSignature('M', 'S', 'F', 'T');
inline constexpr UINT32 PTDT_CREATOR_REVISION = 0x0100000D;

// This driver's installed table, so that a second publication replaces the first.
extern BOOLEAN mPtdtInstalled;
extern UINTN mPtdtTableKey;

// Notify function in the ready-to-boot group: sizes, fills and publishes the body, then
// refreshes the hardware error records from the installed table.
VOID EFIAPI PtdtReadyToBoot(EFI_EVENT Event, VOID* Context);

// Builds the table around Body, checksums it and installs it, replacing an earlier one.
EFI_STATUS PublishPtdt(const VOID* Body, UINT32 BodySize);
