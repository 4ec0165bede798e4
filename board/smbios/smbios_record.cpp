// SMBIOS protocol access and string-set measurement.
#include "board/smbios/smbios_record.h"

#include "common/base/memory.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

EFI_SMBIOS_PROTOCOL* LocateSmbios() {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_SMBIOS_PROTOCOL_GUID, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_SMBIOS_PROTOCOL*>(Interface);
}

EFI_STATUS AddSmbiosRecord(EFI_SMBIOS_PROTOCOL* Smbios, VOID* Record, EFI_SMBIOS_HANDLE* Handle) {
  // Add reads this value as well as writing it: the reserved handle asks the protocol to pick a
  // free one.
  EFI_SMBIOS_HANDLE Assigned = SMBIOS_HANDLE_PI_RESERVED;
  EFI_STATUS Status =
      Smbios->Add(Smbios, nullptr, &Assigned, static_cast<EFI_SMBIOS_TABLE_HEADER*>(Record));
  // Stored whatever Status is, so a caller must check the status before using the handle.
  if (Handle != nullptr) {
    *Handle = Assigned;
  }
  return Status;
}

BOOLEAN SmbiosStringSetSize(const BOUNDED_READER* Bytes, UINTN Offset, UINTN* Size) {
  // Asking for two bytes keeps the Index + 1 read inside the span. For the bytes 'A' 0 'B' 0 0 at
  // Offset 0, the pair is found at Index 3, giving a size of 5.
  for (UINTN Index = Offset; ReaderHas(Bytes, Index, 2); Index++) {
    if (Bytes->Data[Index] == 0 && Bytes->Data[Index + 1] == 0) {
      *Size = Index - Offset + 2;
      return TRUE;
    }
  }
  return FALSE;
}

static UINTN AsciiLength(const CHAR8* Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

EFI_STATUS AddRecordWithStringSlots(const EFI_SMBIOS_TABLE_HEADER* Template,
                                    const CHAR8* const* Strings, UINTN Count,
                                    EFI_SMBIOS_PROTOCOL* Smbios, EFI_SMBIOS_HANDLE* Handle) {
  // The extra byte is the NUL that closes the string set. With a 26-byte template and the strings
  // "AB" and "C", Size becomes 27 + 3 + 2 = 32.
  UINTN Size = Template->Length + 1;
  BOOLEAN AnyString = FALSE;
  for (UINTN Slot = 0; Slot < Count; Slot++) {
    if (SmbiosSlotHolds(Strings[Slot])) {
      Size += AsciiLength(Strings[Slot]) + 1;
      AnyString = TRUE;
    }
  }
  if (!AnyString) {
    Size++; // an empty string set is two NULs
  }
  UINT8* Buffer = static_cast<UINT8*>(PoolAllocateZeroed(Size));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Buffer, Template, Template->Length);
  UINTN Offset = Template->Length;
  for (UINTN Slot = 0; Slot < Count; Slot++) {
    // Skipped slots take no string number, so the template's string fields must count held slots
    // only: with slots "A", none, "B", the text "B" is string 2.
    if (SmbiosSlotHolds(Strings[Slot])) {
      UINTN Length = AsciiLength(Strings[Slot]) + 1;
      CopyMem(Buffer + Offset, Strings[Slot], Length);
      Offset += Length; // the zeroed buffer supplies the closing NUL
    }
  }
  EFI_STATUS Status = AddSmbiosRecord(Smbios, Buffer, Handle);
  PoolFree(Buffer);
  return Status;
}
