// Driver-wide state of the capsule driver.
#include "capsule/capsule_state.h"

// Starting values for the driver's shared state: no handles, no backup wanted, no file system and
// no flash image known.
EFI_HANDLE* mFmpHandlesAtStart = nullptr;
UINTN mFmpHandleCountAtStart = 0;
EFI_HANDLE* mFmpHandlesNow = nullptr;
UINTN mFmpHandleCountNow = 0;
BOOLEAN mBackupWanted = FALSE;
EFI_HANDLE mBackupFileSystem = nullptr;
EFI_HANDLE mBootFileSystem = nullptr;
CHAR16* mFlashImageName = nullptr;
UINT32 mFlashImageSize = 0;
UINTN mProgressBoxWords = 0;
