// The firmware's service pointers, kept by each driver at entry before anything else runs.
#pragma once

#include "common/firmware_services/efi_system_table.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE* gST;
extern EFI_BOOT_SERVICES* gBS;
extern EFI_RUNTIME_SERVICES* gRT;

// Stores the image handle, the system table and its two service tables.
VOID StoreServicePointers(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
