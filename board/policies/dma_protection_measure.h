// The TPM measurement made at the end of DXE when DMA protection is disabled in setup.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function in the end-of-DXE group.
VOID EFIAPI MeasureDmaProtectionDisabled(EFI_EVENT Event, VOID* Context);
