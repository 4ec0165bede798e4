// The boot-telemetry ACPI table ("PTDT"), built at ready to boot.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function in the ready-to-boot group.
VOID EFIAPI PtdtReadyToBoot(EFI_EVENT Event, VOID* Context);
