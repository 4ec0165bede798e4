// The update pass: memory capsules, the backup file, then the disk, in that order. A
// firmware-management capsule resets the platform, so the rest of the pass does not run then.
#include "capsule/update_pass.h"

#include "capsule/boot_file_system.h"
#include "capsule/capsule_backup.h"
#include "capsule/capsule_hobs.h"
#include "capsule/capsule_max.h"
#include "capsule/capsule_state.h"
#include "capsule/disk_capsules.h"
#include "capsule/flash_image_handoff.h"
#include "capsule/process_capsule.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/services.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/pool.h"

// Replays a capsule that an interrupted update left in the backup file.
static VOID ReplayCapsuleBackup() {
  if (mBackupFileSystem == nullptr) {
    mBackupFileSystem = FindBootFileSystem();
  }
  if (mBackupFileSystem == nullptr) {
    return;
  }
  VOID* Capsule = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(LoadCapsuleBackup(&Capsule, &Size)) || Capsule == nullptr) {
    return;
  }
  mBackupWanted = FALSE;
  ProcessCapsule(static_cast<const EFI_CAPSULE_HEADER*>(Capsule), nullptr, nullptr);
  PoolFree(Capsule);
}

VOID EFIAPI OnDriversConnected(EFI_EVENT, VOID*) {
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, nullptr,
                                        &mFmpHandleCountAtStart, &mFmpHandlesAtStart))) {
    mFmpHandlesAtStart = nullptr;
    mFmpHandleCountAtStart = 0;
  }
  if (HobListHead() != nullptr) {
    ProcessCapsuleHobs();
    ReplayCapsuleBackup();
  }
  ProcessDiskCapsules();
  SetCapsuleMax();
  PoolFree(mFmpHandlesAtStart);
  mFmpHandlesAtStart = nullptr;
  mFmpHandleCountAtStart = 0;
  HandOffFlashImage();
}
