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

// The copy of the backup being delivered; freed before the reset, which does not come back.
static VOID* mReplayedCapsule = nullptr;

VOID ReleasePassBeforeReset() {
  ReleaseDiskScan();
  PoolFree(mReplayedCapsule);
  mReplayedCapsule = nullptr;
  PoolFree(mFmpHandlesAtStart);
  mFmpHandlesAtStart = nullptr;
  mFmpHandleCountAtStart = 0;
}

// TRUE when the backup is exactly the capsule its own header describes: a save cut short would
// hand delivery sizes it cannot trust, and a longer file is not what a save writes.
static BOOLEAN BackupIsWhole(const VOID* Capsule, UINTN Size) {
  BOUNDED_READER Reader = MakeReader(Capsule, Size);
  UINT32 ImageSize;
  return ReaderRead32(&Reader, offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize), &ImageSize) &&
         ImageSize >= sizeof(EFI_CAPSULE_HEADER) && ImageSize == Size;
}

// Replays a capsule that an interrupted update left in the backup file, at most once: the file
// is deleted (or its header blanked) before its copy is handed over, and a backup that can be
// neither is not handed over (its failure is recorded), else every boot would deliver it and
// reset again. A backup that is not whole is deleted undelivered. TRUE when the pass must end.
static BOOLEAN ReplayCapsuleBackup() {
  if (mBackupFileSystem == nullptr) {
    mBackupFileSystem = FindBootFileSystem();
  }
  if (mBackupFileSystem == nullptr) {
    return FALSE;
  }
  VOID* Capsule = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(LoadCapsuleBackup(&Capsule, &Size)) || Capsule == nullptr) {
    return FALSE;
  }
  if (!BackupIsWhole(Capsule, Size)) {
    PoolFree(Capsule);
    DeleteCapsuleBackup();
    return FALSE;
  }
  EFI_STATUS Status = MakeBackupHarmless();
  if (EFI_ERROR(Status)) {
    RecordUndeliveredCapsule(static_cast<const EFI_CAPSULE_HEADER*>(Capsule), Size, Status);
    PoolFree(Capsule);
    return FALSE;
  }
  mBackupWanted = FALSE;
  mReplayedCapsule = Capsule;
  BOOLEAN Ends =
      ProcessCapsule(static_cast<const EFI_CAPSULE_HEADER*>(Capsule), Size, nullptr, nullptr);
  PoolFree(mReplayedCapsule); // none when released before a reset
  mReplayedCapsule = nullptr;
  return Ends;
}

VOID EFIAPI OnDriversConnected(EFI_EVENT, VOID*) {
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, nullptr,
                                        &mFmpHandleCountAtStart, &mFmpHandlesAtStart))) {
    mFmpHandlesAtStart = nullptr;
    mFmpHandleCountAtStart = 0;
  }
  // A capsule that ends the pass (its reset asked for, even one that came back) leaves the
  // later sources and the flash-image hand-off for a later boot.
  BOOLEAN Ended = HobListHead() != nullptr && (ProcessCapsuleHobs() || ReplayCapsuleBackup());
  Ended = Ended || ProcessDiskCapsules();
  SetCapsuleMax();
  PoolFree(mFmpHandlesAtStart); // none when released before a reset
  mFmpHandlesAtStart = nullptr;
  mFmpHandleCountAtStart = 0;
  if (!Ended) {
    HandOffFlashImage();
  }
}
