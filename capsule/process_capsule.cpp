// Capsule delivery: unwrapping, hand-over of other capsules to their handler protocol, and for
// a firmware-management capsule the backup, the layout checks, the embedded drivers, each
// payload through every matching instance with a progress display, the result records, the
// clean-up and the cold reset.
#include "capsule/process_capsule.h"

#include "capsule/boot_file_system.h"
#include "capsule/capsule_backup.h"
#include "capsule/capsule_result.h"
#include "capsule/flash_progress.h"
#include "capsule/fmp_capsule.h"
#include "capsule/fmp_instances.h"
#include "capsule/update_pass.h"
#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/protocols/capsule_handler.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/protocols/simple_file_system.h"
#include "common/firmware_services/services.h"
#include "common/helpers/configuration_table.h"
#include "common/helpers/pool.h"

// Capsule GUIDs whose body is another capsule.
static constexpr EFI_GUID WrapperCapsuleGuids[] = {
    {0x76F996FD, 0x5836, 0x5461, {0xA0, 0xF2, 0x34, 0x30, 0x4B, 0x62, 0x23, 0x8D}},
    {0x69585D92, 0xB50A, 0x4AD7, {0xB2, 0x65, 0x2E, 0xB1, 0xAE, 0x06, 0x65, 0x74}},
    {0x4E88068B, 0x41B2, 0x4E05, {0x89, 0x3C, 0xDB, 0x0B, 0x43, 0xF7, 0xD3, 0x48}},
    {0x0EAB05C1, 0x766A, 0x4805, {0xA0, 0x39, 0x30, 0x81, 0xDE, 0x02, 0x10, 0xC7}},
    {0xEED54281, 0x1C11, 0x4358, {0xBF, 0x5A, 0xF6, 0x49, 0x95, 0xFB, 0xF1, 0x1B}},
};

static BOOLEAN IsWrapper(const EFI_GUID* Guid) {
  for (const EFI_GUID& Wrapper : WrapperCapsuleGuids) {
    if (CompareGuid(Guid, &Wrapper)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The capsule header of Size readable bytes, when its own sizes lie inside them.
static BOOLEAN ReadCapsuleHeader(const EFI_CAPSULE_HEADER* Capsule, UINTN Size,
                                 EFI_CAPSULE_HEADER* Header) {
  BOUNDED_READER Reader = MakeReader(Capsule, Size);
  return ReaderReadBytes(&Reader, 0, Header, sizeof(*Header)) &&
         Header->HeaderSize >= sizeof(EFI_CAPSULE_HEADER) && Header->CapsuleImageSize <= Size &&
         Header->HeaderSize <= Header->CapsuleImageSize;
}

// The capsule to deliver: the one given, or for a wrapper the one in its body (one level), with
// its header and the bytes it may be read from; FALSE when the sizes do not hold.
static BOOLEAN Unwrap(const EFI_CAPSULE_HEADER** Capsule, UINTN* Size, EFI_CAPSULE_HEADER* Header) {
  if (!ReadCapsuleHeader(*Capsule, *Size, Header)) {
    return FALSE;
  }
  if (!IsWrapper(&Header->CapsuleGuid)) {
    return TRUE;
  }
  *Size = Header->CapsuleImageSize - Header->HeaderSize;
  *Capsule = reinterpret_cast<const EFI_CAPSULE_HEADER*>(reinterpret_cast<const UINT8*>(*Capsule) +
                                                         Header->HeaderSize);
  return ReadCapsuleHeader(*Capsule, *Size, Header);
}

static VOID StartEmbeddedDrivers(const FMP_CAPSULE* Fmp) {
  for (UINTN I = 0; I < Fmp->DriverCount; I++) {
    BOUNDED_READER Item;
    EFI_HANDLE Image;
    if (FmpCapsuleItem(Fmp, I, &Item) &&
        !EFI_ERROR(gBS->LoadImage(FALSE, gImageHandle, nullptr, const_cast<UINT8*>(Item.Data),
                                  Item.Size, &Image))) {
      gBS->StartImage(Image, nullptr, nullptr);
    }
  }
}

// SetImage of the payload held in Item on one instance, from a pool copy of the item; FALSE
// (and EFI_OUT_OF_RESOURCES) when there is no memory for the copy.
static BOOLEAN DeliverPayload(EFI_HANDLE Handle, const BOUNDED_READER* Item,
                              const FMP_PAYLOAD* Payload, EFI_STATUS* Result) {
  UINT8* Copy = static_cast<UINT8*>(PoolAllocateCopy(Item->Size, Item->Data));
  if (Copy == nullptr) {
    *Result = EFI_OUT_OF_RESOURCES;
    return FALSE;
  }
  VOID* Interface;
  EFI_STATUS Status =
      gBS->HandleProtocol(Handle, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, &Interface);
  if (!EFI_ERROR(Status)) {
    auto* Fmp = static_cast<EFI_FIRMWARE_MANAGEMENT_PROTOCOL*>(Interface);
    const FLASH_PROGRESS_OPS* Ops = SelectFlashProgressOps();
    Ops->ProgressBegin(u"Flash Update Progress", nullptr);
    const UINT8* Image = Copy + Payload->HeaderSize;
    const UINT8* VendorCode =
        Payload->UpdateVendorCodeSize != 0 ? Image + Payload->UpdateImageSize : nullptr;
    CHAR16* AbortReason = nullptr;
    Status = Fmp->SetImage(Fmp, Payload->UpdateImageIndex, Image, Payload->UpdateImageSize,
                           VendorCode, Ops->ProgressUpdate, &AbortReason);
    Ops->ProgressEnd();
    if (EFI_ERROR(Status) && AbortReason != nullptr) {
      Ops->ProgressFailed(u"Firmware Update failed", AbortReason);
    }
    PoolFree(AbortReason);
  }
  PoolFree(Copy);
  *Result = Status;
  return TRUE;
}

// Every payload through every matching instance; the record carries the last status.
static VOID DeliverPayloads(const EFI_CAPSULE_HEADER* Capsule, const FMP_CAPSULE* Fmp,
                            const CHAR16* FileName) {
  for (UINTN K = 0; K < Fmp->PayloadCount; K++) {
    BOUNDED_READER Item;
    FMP_PAYLOAD Payload;
    FmpCapsuleItem(Fmp, Fmp->DriverCount + K, &Item); // checked by FmpCapsuleOpen
    FmpPayloadRead(&Item, &Payload);
    EFI_STATUS Status = EFI_NOT_FOUND;
    if (Payload.HeaderSize == 0) {
      Status = EFI_UNSUPPORTED; // a header version this driver cannot place the image after
    } else {
      UINTN Position = 0;
      for (;;) {
        EFI_HANDLE Handle =
            FindFmpInstance(&Position, &Payload.UpdateImageTypeId, Payload.UpdateHardwareInstance);
        if (Handle == nullptr) {
          break;
        }
        if (!DeliverPayload(Handle, &Item, &Payload, &Status)) {
          break;
        }
      }
    }
    RecordCapsuleResult(Capsule, &Payload, K, Status, FileName);
  }
}

// TRUE when the platform's capsule-handler list names Guid. The list is read no further than the
// count it gives, and a count above the limit declares nothing.
static BOOLEAN IsDeclaredHandler(const EFI_GUID* Guid) {
  VOID* Table;
  if (EFI_ERROR(FindConfigurationTable(&gCapsuleHandlerListGuid, &Table)) || Table == nullptr) {
    return FALSE;
  }
  BOUNDED_READER Header = MakeReader(Table, sizeof(CAPSULE_HANDLER_LIST_HEADER));
  UINT32 Count;
  if (!ReaderRead32(&Header, offsetof(CAPSULE_HANDLER_LIST_HEADER, Count), &Count) ||
      Count > CAPSULE_HANDLER_LIST_MAX) {
    return FALSE;
  }
  BOUNDED_READER List =
      MakeReader(Table, sizeof(CAPSULE_HANDLER_LIST_HEADER) + Count * sizeof(EFI_GUID));
  for (UINT32 I = 0; I < Count; I++) {
    EFI_GUID Declared;
    if (ReaderReadBytes(&List, sizeof(CAPSULE_HANDLER_LIST_HEADER) + I * sizeof(EFI_GUID),
                        &Declared, sizeof(Declared)) &&
        CompareGuid(&Declared, Guid)) {
      return TRUE;
    }
  }
  return FALSE;
}

// A capsule of another kind goes whole to the protocol installed under its GUID, when the
// platform declares that protocol a capsule handler.
static VOID HandOverToHandler(const EFI_CAPSULE_HEADER* Capsule, const EFI_CAPSULE_HEADER* Header) {
  VOID* Interface;
  if (!IsDeclaredHandler(&Header->CapsuleGuid) ||
      EFI_ERROR(gBS->LocateProtocol(&Header->CapsuleGuid, nullptr, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  CAPSULE_HANDLER_PROTOCOL* Handler = static_cast<CAPSULE_HANDLER_PROTOCOL*>(Interface);
  if (Handler->ProcessCapsule != nullptr) {
    Handler->ProcessCapsule(Interface, Capsule, Header->CapsuleImageSize);
  }
}

// A record carrying Status for each payload of an FMP capsule that was not (or not wholly)
// delivered because its backup could not be made harmless.
static VOID RecordEachPayload(const EFI_CAPSULE_HEADER* Capsule, const FMP_CAPSULE* Fmp,
                              EFI_STATUS Status, const CHAR16* FileName) {
  for (UINTN K = 0; K < Fmp->PayloadCount; K++) {
    BOUNDED_READER Item;
    FMP_PAYLOAD Payload;
    FmpCapsuleItem(Fmp, Fmp->DriverCount + K, &Item); // checked by FmpCapsuleOpen
    FmpPayloadRead(&Item, &Payload);
    RecordCapsuleResult(Capsule, &Payload, K, Status, FileName);
  }
}

VOID RecordUndeliveredCapsule(const EFI_CAPSULE_HEADER* Capsule, UINTN Size, EFI_STATUS Status) {
  EFI_CAPSULE_HEADER Header;
  FMP_CAPSULE Fmp;
  if (Unwrap(&Capsule, &Size, &Header) &&
      CompareGuid(&Header.CapsuleGuid, &EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID) &&
      FmpCapsuleOpen(Capsule, Header.CapsuleImageSize, &Fmp)) {
    RecordEachPayload(Capsule, &Fmp, Status, nullptr);
  }
}

BOOLEAN ProcessCapsule(const EFI_CAPSULE_HEADER* Capsule, UINTN Size, const CHAR16* FileName,
                       EFI_FILE_PROTOCOL* File) {
  EFI_CAPSULE_HEADER Header;
  if (!Unwrap(&Capsule, &Size, &Header)) {
    return FALSE;
  }
  if (!CompareGuid(&Header.CapsuleGuid, &EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID)) {
    HandOverToHandler(Capsule, &Header);
    return FALSE;
  }
  if (mBackupWanted) {
    if (mBackupFileSystem == nullptr) {
      mBackupFileSystem = FindBootFileSystem();
    }
    if (mBackupFileSystem != nullptr) {
      SaveCapsuleBackup(Capsule, Header.CapsuleImageSize);
    }
  }
  FMP_CAPSULE Fmp;
  if (!FmpCapsuleOpen(Capsule, Header.CapsuleImageSize, &Fmp)) {
    return FALSE;
  }
  StartEmbeddedDrivers(&Fmp);
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, nullptr,
                                        &mFmpHandleCountNow, &mFmpHandlesNow))) {
    mFmpHandlesNow = nullptr;
    mFmpHandleCountNow = 0;
  }
  DeliverPayloads(Capsule, &Fmp, FileName);
  RemoveAddedFmpInstances();
  if (mBackupFileSystem == nullptr) {
    mBackupFileSystem = FindBootFileSystem();
  }
  EFI_STATUS Harmless = mBackupFileSystem != nullptr ? MakeBackupHarmless() : EFI_SUCCESS;
  if (File != nullptr) {
    File->Delete(File);
  }
  if (EFI_ERROR(Harmless)) {
    // After a reset the backup would be replayed; without one the failure is on record and the
    // pass ends here, so no second FMP capsule is delivered in this boot.
    RecordEachPayload(Capsule, &Fmp, Harmless, FileName);
    return TRUE;
  }
  // The reset does not come back: what the pass holds is released first, and nothing of it is
  // touched again should it return.
  ReleasePassBeforeReset();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return TRUE;
}
