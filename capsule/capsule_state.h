// DiskCapsuleDxe's driver-wide state, from load until the platform resets.
#pragma once

#include "common/firmware_services/efi_types.h"

// Handles that carried the firmware-management protocol when the current pass began.
extern EFI_HANDLE* mFmpHandlesAtStart;
extern UINTN mFmpHandleCountAtStart;
// The same list taken again after a capsule's embedded drivers were started.
extern EFI_HANDLE* mFmpHandlesNow;
extern UINTN mFmpHandleCountNow;
// Set before each capsule from a capsule HOB, cleared before the one read back from the backup.
extern BOOLEAN mBackupWanted;
// File system that holds the backup file; kept once found.
extern EFI_HANDLE mBackupFileSystem;
// File system of the boot device used by the current pass's directory scan.
extern EFI_HANDLE mBootFileSystem;
// Pool copy of the name, and the size, of a flash-image file met during the scan.
extern CHAR16* mFlashImageName;
extern UINT32 mFlashImageSize;
// State of the progress display.
extern UINTN mProgressBoxWords;
