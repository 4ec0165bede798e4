// Reads a capsule file whole, copies the current HOB list with one capsule HOB (type 0x000B: base
// address and length) before its end HOB, and installs the copy under the HOB-list GUID.
#include "tests/firmware/companion/capsule_hob.h"

#include "common/base/memory.h"
#include "common/firmware_services/efi_hob.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/capsule_volume.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/hob_list_copy.h"

namespace {

constexpr UINTN kMaxCapsuleBytes = 16 * 1024 * 1024;

VOID ReportStatus(const CHAR8* Name, EFI_STATUS Status) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), Name, &Detail);
}

// The whole file into pool memory that stays allocated when the companion exits.
EFI_STATUS ReadCapsuleFile(const CHAR16* FileName, VOID** Data, UINTN* Size) {
  EFI_FILE_PROTOCOL* Root = nullptr;
  EFI_STATUS Status = OpenCompanionRoot(&Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL* File = nullptr;
  Status = Root->Open(Root, &File, FileName, EFI_FILE_MODE_READ, 0);
  // The opened file has a handle of its own, so the root can be closed before the status is
  // examined, and no return path has to remember it.
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The 512 bytes beyond the fixed part are for the file name; GetInfo fails with
  // EFI_BUFFER_TOO_SMALL when the name needs more.
  alignas(8) UINT8 Info[SIZE_OF_EFI_FILE_INFO + 512];
  UINTN InfoSize = sizeof(Info);
  Status = File->GetInfo(File, &EFI_FILE_INFO_ID, &InfoSize, Info);
  UINT64 FileSize = reinterpret_cast<const EFI_FILE_INFO*>(Info)->FileSize;
  // An empty file or one above 16 MiB is refused before any pool is allocated; exactly 16 MiB is
  // accepted.
  if (!EFI_ERROR(Status) && (FileSize == 0 || FileSize > kMaxCapsuleBytes)) {
    Status = EFI_BAD_BUFFER_SIZE;
  }
  if (!EFI_ERROR(Status)) {
    *Size = static_cast<UINTN>(FileSize);
    Status = gBS->AllocatePool(EfiBootServicesData, *Size, Data);
  }
  if (!EFI_ERROR(Status)) {
    UINTN Read = *Size;
    Status = File->Read(File, &Read, *Data);
    // Read may succeed with fewer bytes than asked. That becomes an error here, so a partly filled
    // buffer is never announced as a capsule.
    if (!EFI_ERROR(Status) && Read != *Size) {
      Status = EFI_END_OF_FILE;
    }
    // After this free *Data still holds the old address, so callers must go by the status and not
    // by the pointer.
    if (EFI_ERROR(Status)) {
      gBS->FreePool(*Data);
    }
  }
  File->Close(File);
  return Status;
}

EFI_STATUS InstallListWithCapsule(const VOID* Capsule, UINTN Size) {
  const auto* Current = static_cast<const UINT8*>(CurrentHobList());
  // Kept covers the HOBs up to, but not including, the end HOB. Zero stands for both a missing
  // list and one without usable content, and nothing is installed then.
  UINTN Kept = Current != nullptr ? HobBytesBeforeEnd(Current) : 0;
  if (Kept == 0) {
    return EFI_NOT_FOUND;
  }
  VOID* Buffer = nullptr;
  EFI_STATUS Status = gBS->AllocatePool(
      EfiBootServicesData, Kept + sizeof(EFI_HOB_UEFI_CAPSULE) + sizeof(EFI_HOB_GENERIC_HEADER),
      &Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto* Copy = static_cast<UINT8*>(Buffer);
  CopyMem(Copy, Current, Kept);
  EFI_HOB_UEFI_CAPSULE Hob = {};
  Hob.Header.HobType = EFI_HOB_TYPE_UEFI_CAPSULE;
  Hob.Header.HobLength = sizeof(EFI_HOB_UEFI_CAPSULE);
  // The HOB carries only the address, not the bytes, so the capsule buffer has to stay allocated
  // for as long as the list is in use.
  Hob.BaseAddress = reinterpret_cast<UINTN>(Capsule);
  Hob.Length = Size;
  CopyMem(Copy + Kept, &Hob, sizeof(Hob));
  // The old end HOB was left out of Kept, so the copy needs its own, placed directly after the
  // capsule HOB.
  EFI_HOB_GENERIC_HEADER End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  CopyMem(Copy + Kept + sizeof(Hob), &End, sizeof(End));
  // The configuration table keeps the pointer it is given, replacing the entry of the same GUID.
  // The copy is therefore freed only when the install fails.
  Status = gBS->InstallConfigurationTable(&EFI_HOB_LIST_GUID, Copy);
  if (EFI_ERROR(Status)) {
    gBS->FreePool(Copy);
  }
  return Status;
}

} // namespace

// Reports one check for the read and, only if that worked, a second for the install. On success
// both the capsule and the new list stay allocated; on failure neither does.
EFI_STATUS InstallCapsuleHob(const CHAR16* FileName) {
  VOID* Capsule = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = ReadCapsuleFile(FileName, &Capsule, &Size);
  ReportStatus("capsule file read into memory", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = InstallListWithCapsule(Capsule, Size);
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineDecimal(&Detail, Size);
  LineAscii(&Detail, " bytes at ");
  LineHex(&Detail, reinterpret_cast<UINTN>(Capsule), 1);
  LineAscii(&Detail, ", status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), "capsule HOB added to the HOB list", &Detail);
  if (EFI_ERROR(Status)) {
    gBS->FreePool(Capsule);
  }
  return Status;
}
