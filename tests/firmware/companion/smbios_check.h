// Checks of the SMBIOS records the drivers published, read back with the SMBIOS protocol.
#pragma once

#include "common/firmware_services/efi_types.h"

VOID CheckSmbiosRecords();
