// PCH setup synchronisation and the sensor-hub message, at the end of DXE.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function in the end-of-DXE group.
VOID EFIAPI PchSetupSync(EFI_EVENT Event, VOID* Context);
