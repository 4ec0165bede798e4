// Capsule files that the operating system left in "\EFI\UpdateCapsule" on the boot device.
#pragma once

#include "common/firmware_services/protocols/simple_file_system.h"

// File system of the boot device used by the current pass's directory scan.
extern EFI_HANDLE mBootFileSystem;
// Pool copy of the name, and the size, of the last flash-image file met by a scan.
extern CHAR16* mFlashImageName;
extern UINT32 mFlashImageSize;

// The "OsIndications" gate, then the scan of the capsule directory in its sorted order. TRUE
// when a capsule ended the pass.
BOOLEAN ProcessDiskCapsules();

// Frees what the scan holds while one of its capsules is delivered (the listing's remaining
// entries, the array, the file's bytes): called just before the cold reset, which does not come
// back, so that the pool is left as the pass found it.
VOID ReleaseDiskScan();
// Handles one directory entry: leaves protected, unreadable and flash-image files, deletes a
// file whose size disagrees with its header, delivers and deletes the others. TRUE when the
// delivery ended the pass (ProcessCapsule), the file then deleted by it.
BOOLEAN ProcessCapsuleFile(EFI_FILE_PROTOCOL* Directory, const EFI_FILE_INFO* Entry);
