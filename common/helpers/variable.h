// Reading a UEFI variable whole, whatever its size.
#pragma once

#include "common/firmware_services/efi_types.h"

// On success *Data is a pool buffer with the whole variable, owned by the caller; on any
// failure it is none. The size is not handed back: callers know the layout they read.
EFI_STATUS ReadWholeVariable(const CHAR16* Name, const EFI_GUID* VendorGuid, VOID** Data);

// The same, also handing back the variable's size in bytes (0 on failure), for callers that
// must bound what they read by it.
EFI_STATUS ReadWholeVariableSized(const CHAR16* Name, const EFI_GUID* VendorGuid, VOID** Data,
                                  UINTN* DataSize);
