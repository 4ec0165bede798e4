// Capsule files that the operating system left in "\EFI\UpdateCapsule" on the boot device.
#pragma once

#include "common/firmware_services/efi_types.h"

// The "OsIndications" gate, then the scan of the capsule directory.
VOID ProcessDiskCapsules();
