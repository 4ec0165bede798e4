// Write-combining for the graphics aperture once PCI enumeration is complete.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function armed on installations of EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL.
VOID EFIAPI GraphicsApertureCacheSetup(EFI_EVENT Event, VOID* Context);

// TRUE when the platform's high-MMIO HOB is present with its flag byte at 1.
BOOLEAN HighMmioEnabled();
