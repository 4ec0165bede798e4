// Hardware error records (HwErrRec####) kept for the operating system.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function in the virtual-address-change group: converts the reserved record's pointer.
VOID EFIAPI HwErrRecAddressChange(EFI_EVENT Event, VOID* Context);
