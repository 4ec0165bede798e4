// The board's own FVI record, published once the platform's drivers are connected.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function armed on installations of DriversConnectedProtocol.
VOID EFIAPI PublishPlatformFvi(EFI_EVENT Event, VOID* Context);
