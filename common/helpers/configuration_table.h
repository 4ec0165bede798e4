// Vendor tables in the system table's configuration table.
#pragma once

#include "common/firmware_services/efi_types.h"

// The vendor table of the first entry named Guid; EFI_NOT_FOUND (and none) when there is none.
EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, VOID** Table);
