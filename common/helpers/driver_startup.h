// The start-up step both drivers run first at entry.
#pragma once

#include "common/firmware_services/efi_system_table.h"

// Keeps the service pointers, finds the HOB list and runs the start-up timer stall.
VOID DriverStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
