// The board's own FVI record, published once the platform's drivers are connected.
#pragma once

#include "board/smbios/fvi_record.h"
#include "common/firmware_services/efi_boot_services.h"

// Notify function armed on installations of DriversConnectedProtocol.
VOID EFIAPI PublishPlatformFvi(EFI_EVENT Event, VOID* Context);

// Numbers the strings of the platform FVI entries and adds the record that Header opens; the
// status of Add, EFI_UNSUPPORTED without SMBIOS, EFI_OUT_OF_RESOURCES without a buffer.
EFI_STATUS AddPlatformFviRecord(const FVI_RECORD_HEADER* Header);
