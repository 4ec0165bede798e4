// Versions of the network (UNDI) and graphics drivers, collected as their protocols appear.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function armed on installations of EFI_PXE_BASE_CODE_PROTOCOL.
VOID EFIAPI CollectUndiVersion(EFI_EVENT Event, VOID* Context);
// Notify function armed on installations of GopVersionProtocol.
VOID EFIAPI CollectGopVersion(EFI_EVENT Event, VOID* Context);
