// The capsule update pass, run at each installation of DriversConnectedProtocol, and the
// driver-wide state it owns.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Handles that carried the firmware-management protocol when the current pass began.
extern EFI_HANDLE* mFmpHandlesAtStart;
extern UINTN mFmpHandleCountAtStart;
// Set before each capsule from a capsule HOB, cleared before the one read back from the backup.
extern BOOLEAN mBackupWanted;

VOID EFIAPI OnDriversConnected(EFI_EVENT Event, VOID* Context);
// Frees all the pass holds (the snapshot, the directory scan, a replayed backup's copy) just
// before the cold reset, which does not come back.
VOID ReleasePassBeforeReset();
