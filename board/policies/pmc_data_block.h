// The block of power-management-controller data left in ACPI NVS memory at start-up.
#pragma once

#include "common/firmware_services/efi_types.h"

VOID PublishPmcDataBlock();
