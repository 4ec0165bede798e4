// The file system of the boot device, found through "BootNext" or "BootOrder".
#pragma once

#include "common/firmware_services/efi_types.h"

// The boot device's file-system handle, or none.
EFI_HANDLE FindBootFileSystem();
