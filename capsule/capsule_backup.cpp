// Save, load and delete of the backup file, each on the volume of mBackupFileSystem.
#include "capsule/capsule_backup.h"

#include "capsule/volume.h"
#include "common/base/bounded_reader.h"
#include "common/firmware_services/layouts/capsule.h"
#include "common/helpers/pool.h"

EFI_HANDLE mBackupFileSystem = nullptr;

static const CHAR16 BACKUP_FILE_NAME[] = u"CapUptBkTemp";

// Opens the volume of mBackupFileSystem and the backup file in it. On success both are open;
// on failure neither is, and the error of the volume or of the file's Open is returned.
static EFI_STATUS OpenBackupFile(UINT64 Mode, EFI_FILE_PROTOCOL** Root, EFI_FILE_PROTOCOL** File) {
  EFI_STATUS Status = OpenVolumeRoot(mBackupFileSystem, Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = (*Root)->Open(*Root, File, BACKUP_FILE_NAME, Mode, 0);
  if (EFI_ERROR(Status)) {
    (*Root)->Close(*Root);
  }
  return Status;
}

EFI_STATUS SaveCapsuleBackup(const VOID* Data, UINTN Size) {
  // An older file is removed first: overwritten in place, its tail would follow the new capsule.
  EFI_STATUS Status = DeleteCapsuleBackup();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL* Root;
  EFI_FILE_PROTOCOL* File;
  Status =
      OpenBackupFile(EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, &Root, &File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8* Next = static_cast<const UINT8*>(Data);
  UINTN Left = Size;
  while (Left > 0) {
    UINTN Piece = Left < CAPSULE_BACKUP_PIECE ? Left : CAPSULE_BACKUP_PIECE;
    UINTN Written = Piece;
    Status = File->Write(File, &Written, Next);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (Written == 0 || Written > Piece) {
      Status = EFI_DEVICE_ERROR; // a Write that makes no progress would never end
      break;
    }
    Next += Written;
    Left -= Written;
  }
  File->Close(File);
  Root->Close(Root);
  return Status;
}

// FileSize of an open file through GetInfo; the information record is pool, freed here.
static EFI_STATUS BackupFileSize(EFI_FILE_PROTOCOL* File, UINT64* FileSize) {
  UINTN InfoSize = 0;
  EFI_STATUS Status = File->GetInfo(File, &EFI_FILE_INFO_ID, &InfoSize, nullptr);
  if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  VOID* Info = PoolAllocate(InfoSize);
  if (Info == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Asked = InfoSize;
  Status = File->GetInfo(File, &EFI_FILE_INFO_ID, &InfoSize, Info);
  if (!EFI_ERROR(Status)) {
    BOUNDED_READER Reader = MakeReader(Info, InfoSize < Asked ? InfoSize : Asked);
    if (!ReaderRead64(&Reader, offsetof(EFI_FILE_INFO, FileSize), FileSize)) {
      Status = EFI_VOLUME_CORRUPTED;
    }
  }
  PoolFree(Info);
  return Status;
}

EFI_STATUS LoadCapsuleBackup(VOID** Capsule, UINTN* Size) {
  *Capsule = nullptr;
  *Size = 0;
  EFI_FILE_PROTOCOL* Root;
  EFI_FILE_PROTOCOL* File;
  EFI_STATUS Status = OpenBackupFile(EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &Root, &File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 FileSize = 0;
  Status = BackupFileSize(File, &FileSize);
  if (!EFI_ERROR(Status) && FileSize > 0xFFFFFFFFULL) {
    Status = EFI_BAD_BUFFER_SIZE; // no capsule is that long: its sizes are 32-bit
  }
  if (!EFI_ERROR(Status) && FileSize != 0) {
    VOID* Buffer = PoolAllocateZeroed(static_cast<UINTN>(FileSize));
    if (Buffer == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      UINTN Read = static_cast<UINTN>(FileSize);
      Status = File->Read(File, &Read, Buffer);
      if (!EFI_ERROR(Status) && Read > FileSize) {
        Status = EFI_DEVICE_ERROR; // more than was asked for
      }
      if (EFI_ERROR(Status) || Read == 0) {
        PoolFree(Buffer);
      } else {
        *Capsule = Buffer;
        *Size = Read;
      }
    }
  }
  File->Close(File);
  Root->Close(Root);
  return Status;
}

EFI_STATUS DeleteCapsuleBackup() {
  EFI_FILE_PROTOCOL* Root;
  EFI_FILE_PROTOCOL* File;
  // Looked for read-only first: a write-protected medium without a backup has nothing to delete.
  EFI_STATUS Status = OpenBackupFile(EFI_FILE_MODE_READ, &Root, &File);
  if (EFI_ERROR(Status)) {
    return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
  }
  File->Close(File);
  Root->Close(Root);
  Status = OpenBackupFile(EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &Root, &File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = File->Delete(File);
  Root->Close(Root);
  // Delete reports a file it could not remove with a warning, which is no error
  return Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_ERROR(Status) ? Status : EFI_ACCESS_DENIED;
}

EFI_STATUS MakeBackupHarmless() {
  EFI_STATUS Status = DeleteCapsuleBackup();
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  // Not deleted: a header of zeros leaves no capsule in it, and the next pass deletes what is
  // left undelivered.
  EFI_FILE_PROTOCOL* Root;
  EFI_FILE_PROTOCOL* File;
  if (EFI_ERROR(OpenBackupFile(EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &Root, &File))) {
    return Status;
  }
  static const UINT8 Zeros[sizeof(EFI_CAPSULE_HEADER)] = {};
  UINTN Written = sizeof(Zeros);
  EFI_STATUS Blanked = File->Write(File, &Written, Zeros);
  File->Close(File);
  Root->Close(Root);
  return !EFI_ERROR(Blanked) && Written == sizeof(Zeros) ? EFI_SUCCESS : Status;
}
