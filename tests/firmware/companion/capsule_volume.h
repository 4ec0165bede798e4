// What the capsule commands share: the companion's own volume (the disk it was started from, the
// one that holds \EFI\UpdateCapsule), bounded walks over device paths, and whole variables.
#pragma once

#include "common/firmware_services/efi_device_path.h"
#include "common/firmware_services/protocols/simple_file_system.h"

// The device handle the companion was loaded from and that handle's device path.
EFI_STATUS CompanionDevice(EFI_HANDLE* Device, EFI_DEVICE_PATH_PROTOCOL** Path);
// The root directory of the companion's own volume.
EFI_STATUS OpenCompanionRoot(EFI_FILE_PROTOCOL** Root);

// The last node before the end node, or none for a path that holds only the end node or breaks
// off (a node shorter than its header); at most Limit bytes are walked.
const EFI_DEVICE_PATH_PROTOCOL* LastPathNode(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN Limit);
UINTN PathNodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node);

// A global or vendor variable read whole into pool memory the caller frees; its attributes too.
EFI_STATUS ReadVariable(const CHAR16* Name, const EFI_GUID* Guid, VOID** Data, UINTN* Size,
                        UINT32* Attributes);
