// The file system of the boot device, found through "BootNext" or "BootOrder".
#pragma once

#include "common/firmware_services/efi_types.h"

// The file-system handle of the one boot option that BootNext, else the first BootOrder entry,
// names; none when the option is missing, malformed or leads to no file system.
EFI_HANDLE FindBootFileSystem();
// The first Block-IO handle with a file system whose device path ends in a node equal, byte
// for byte, to the Length bytes of Node; none otherwise.
EFI_HANDLE FindFileSystemByPartition(const UINT8* Node, UINT16 Length);
