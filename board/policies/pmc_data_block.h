// The block of power-management-controller data left in ACPI NVS memory at start-up, and the
// PMC's command mailbox it is read through.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN PMC_DATA_VALUES = 48;

// Copies the 48 PMC registers into an ACPI NVS page below 4 GiB and stores the page's address
// in the platform NVS area once all were read.
VOID PublishPmcDataBlock();
// One mailbox command: four request dwords in, four reply dwords out (Reply may be none).
// EFI_DEVICE_ERROR when the PMC reports an error, EFI_TIMEOUT when it stays busy ~1 s.
EFI_STATUS PmcIpcCommand(const UINT32 Request[4], UINT32 Reply[4]);
