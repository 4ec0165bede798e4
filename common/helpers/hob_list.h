// The HOB list that earlier boot phases hand over, found once through the configuration table.
#pragma once

#include "common/firmware_services/efi_hob.h"

// Start of the HOB list, cached on first use; none when the configuration table has none.
extern VOID* mHobList;

VOID* HobListHead();
