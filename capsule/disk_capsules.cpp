// The disk step of the pass: OsIndications bit 0x4 is cleared before any file is looked at, so
// a reset during the scan does not bring it back; then each capsule file is read whole and
// checked against its own header before delivery.
#include "capsule/disk_capsules.h"

#include "capsule/boot_file_system.h"
#include "capsule/capsule_directory.h"
#include "capsule/process_capsule.h"
#include "capsule/ucs2_text.h"
#include "capsule/volume.h"
#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/layouts/load_option.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

EFI_HANDLE mBootFileSystem = nullptr;
CHAR16* mFlashImageName = nullptr;
UINT32 mFlashImageSize = 0;

// What the scan holds: the sorted listing (entries before mScanFreed already freed) and the bytes
// of the file being delivered.
static EFI_FILE_INFO** mScanList = nullptr;
static UINTN mScanFreed = 0;
static VOID* mScanFile = nullptr;

VOID ReleaseDiskScan() {
  if (mScanList != nullptr) {
    for (UINTN I = mScanFreed; mScanList[I] != nullptr; I++) {
      PoolFree(mScanList[I]);
    }
    PoolFree(mScanList);
    mScanList = nullptr;
    mScanFreed = 0;
  }
  PoolFree(mScanFile);
  mScanFile = nullptr;
}

// Capsule GUIDs of flash images left on disk for the agent after a warm reset.
static constexpr EFI_GUID FlashImageCapsuleGuids[] = {
    {0x4A3CA68B, 0x7723, 0x48FB, {0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D}},
    {0x76F996FD, 0x5836, 0x5461, {0xA0, 0xF2, 0x34, 0x30, 0x4B, 0x62, 0x23, 0x8D}},
};

static constexpr UINT64 SKIPPED_ATTRIBUTES =
    EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_RESERVED | EFI_FILE_DIRECTORY;

// Clears the delivery bit; TRUE when it was set and is now cleared in the variable.
static BOOLEAN TakeFileCapsuleDelivery() {
  UINT64 Indications = 0;
  UINT32 Attributes = 0;
  UINTN Size = sizeof(Indications);
  if (EFI_ERROR(gRT->GetVariable(u"OsIndications", &EFI_GLOBAL_VARIABLE, &Attributes, &Size,
                                 &Indications)) ||
      (Indications & EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED) == 0) {
    return FALSE;
  }
  Indications &= ~EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED;
  return !EFI_ERROR(
      gRT->SetVariable(u"OsIndications", &EFI_GLOBAL_VARIABLE, Attributes, Size, &Indications));
}

static BOOLEAN IsFlashImage(const EFI_GUID* Guid) {
  for (const EFI_GUID& Flash : FlashImageCapsuleGuids) {
    if (CompareGuid(Guid, &Flash)) {
      return TRUE;
    }
  }
  return FALSE;
}

static VOID RememberFlashImage(const CHAR16* Name, UINT32 Size) {
  // the entry's name is NUL-ended inside its record (checked by the listing)
  UINTN Bytes = (Ucs2LengthBounded(Name, CAPSULE_DIRECTORY_MAX_NAME) + 1) * sizeof(CHAR16);
  CHAR16* Copy = static_cast<CHAR16*>(PoolAllocateCopy(Bytes, Name));
  if (Copy == nullptr) {
    return;
  }
  PoolFree(mFlashImageName);
  mFlashImageName = Copy;
  mFlashImageSize = Size;
}

BOOLEAN ProcessCapsuleFile(EFI_FILE_PROTOCOL* Directory, const EFI_FILE_INFO* Entry) {
  if ((Entry->Attribute & SKIPPED_ATTRIBUTES) != 0) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL* File;
  if (EFI_ERROR(Directory->Open(Directory, &File, Entry->FileName,
                                EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    return FALSE;
  }
  // a capsule's sizes are 32-bit: a longer file is treated as one that cannot be read
  VOID* Bytes = Entry->FileSize != 0 && Entry->FileSize <= 0xFFFFFFFFULL
                    ? PoolAllocate(static_cast<UINTN>(Entry->FileSize))
                    : nullptr;
  UINTN Read = static_cast<UINTN>(Entry->FileSize);
  if (Bytes == nullptr || EFI_ERROR(File->Read(File, &Read, Bytes)) || Read == 0 ||
      Read > Entry->FileSize) {
    PoolFree(Bytes);
    File->Close(File);
    return FALSE;
  }
  // The listing's FileSize may be behind the file: a byte past it makes the file longer than
  // what was read, so it cannot match its header.
  UINT8 Beyond;
  UINTN More = sizeof(Beyond);
  BOOLEAN Longer =
      Read == Entry->FileSize && !EFI_ERROR(File->Read(File, &More, &Beyond)) && More != 0;
  BOOLEAN Ends = FALSE;
  mScanFile = Bytes; // freed below, or by ReleaseDiskScan before a reset
  BOUNDED_READER Reader = MakeReader(Bytes, Read);
  UINT32 ImageSize;
  EFI_GUID Guid;
  if (Longer ||
      !ReaderRead32(&Reader, offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize), &ImageSize) ||
      ImageSize != Read) {
    File->Delete(File); // its length disagrees with its header, either way: never delivered
  } else {
    ReaderReadBytes(&Reader, offsetof(EFI_CAPSULE_HEADER, CapsuleGuid), &Guid, sizeof(Guid));
    if (IsFlashImage(&Guid)) {
      RememberFlashImage(Entry->FileName, ImageSize);
      File->Close(File);
    } else {
      Ends = ProcessCapsule(static_cast<const EFI_CAPSULE_HEADER*>(Bytes), Read, Entry->FileName,
                            File);
      if (!Ends) {
        File->Delete(File);
      }
    }
  }
  PoolFree(mScanFile); // none when released before a reset
  mScanFile = nullptr;
  return Ends;
}

BOOLEAN ProcessDiskCapsules() {
  if (!TakeFileCapsuleDelivery()) {
    return FALSE;
  }
  mBootFileSystem = FindBootFileSystem();
  EFI_FILE_PROTOCOL* Root;
  if (mBootFileSystem == nullptr || EFI_ERROR(OpenVolumeRoot(mBootFileSystem, &Root))) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL* Directory;
  if (EFI_ERROR(Root->Open(Root, &Directory, u"\\EFI\\UpdateCapsule", EFI_FILE_MODE_READ, 0))) {
    Root->Close(Root);
    return FALSE;
  }
  mScanList = ListCapsuleDirectory(Directory);
  mScanFreed = 0;
  BOOLEAN Ends = FALSE;
  // a capsule whose delivery asked for the reset has had the listing released
  while (!Ends && mScanList != nullptr && mScanList[mScanFreed] != nullptr) {
    Ends = ProcessCapsuleFile(Directory, mScanList[mScanFreed]);
    if (!Ends) {
      PoolFree(mScanList[mScanFreed]);
      mScanFreed++;
    }
  }
  ReleaseDiskScan();
  Directory->Close(Directory);
  Root->Close(Root);
  return Ends;
}
