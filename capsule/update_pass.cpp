// The update pass: memory capsules, the backup file, then the disk, in that order. A
// firmware-management capsule resets the platform, so the rest of the pass does not run then.
#include "capsule/update_pass.h"

#include "capsule/boot_file_system.h"
#include "capsule/capsule_backup.h"
#include "capsule/capsule_hobs.h"
#include "capsule/capsule_max.h"
#include "capsule/disk_capsules.h"
#include "capsule/flash_image_handoff.h"
#include "capsule/process_capsule.h"
#include "common/base/bounded_reader.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/services.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/pool.h"

EFI_HANDLE* mFmpHandlesAtStart = nullptr;
UINTN mFmpHandleCountAtStart = 0;
BOOLEAN mBackupWanted = FALSE;

// TRUE when the backup holds at least the bytes its own header says the capsule has: a save
// cut short would hand delivery a capsule whose sizes it cannot trust.
static BOOLEAN BackupIsWhole(const VOID* Capsule, UINTN Size) {
  BOUNDED_READER Reader = MakeReader(Capsule, Size);
  UINT32 ImageSize;
  return ReaderRead32(&Reader, offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize), &ImageSize) &&
         ImageSize >= sizeof(EFI_CAPSULE_HEADER) && ImageSize <= Size;
}

// Replays a capsule that an interrupted update left in the backup file. A backup shorter than
// its capsule is deleted: it is useless, and would otherwise be read again at every pass.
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
  if (!BackupIsWhole(Capsule, Size)) {
    PoolFree(Capsule);
    DeleteCapsuleBackup();
    return;
  }
  mBackupWanted = FALSE;
  ProcessCapsule(static_cast<const EFI_CAPSULE_HEADER*>(Capsule), Size, nullptr, nullptr);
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
