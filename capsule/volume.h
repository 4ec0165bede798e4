// Opening the root directory of a file-system handle's volume.
#pragma once

#include "common/firmware_services/protocols/simple_file_system.h"

// HandleProtocol(simple file system) then OpenVolume; their error is returned unchanged.
EFI_STATUS OpenVolumeRoot(EFI_HANDLE FileSystem, EFI_FILE_PROTOCOL** Root);
