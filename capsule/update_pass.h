// The capsule update pass, run at each installation of DriversConnectedProtocol.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

VOID EFIAPI OnDriversConnected(EFI_EVENT Event, VOID* Context);
