// The recomputed MTRR set, loaded on every processor at ready to boot.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function in the ready-to-boot group.
VOID EFIAPI ReadyToBootCacheSetup(EFI_EVENT Event, VOID* Context);
