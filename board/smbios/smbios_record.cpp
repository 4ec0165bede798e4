// SMBIOS protocol access and string-set measurement.
#include "board/smbios/smbios_record.h"

#include "common/firmware_services/services.h"

EFI_SMBIOS_PROTOCOL* LocateSmbios() {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_SMBIOS_PROTOCOL_GUID, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_SMBIOS_PROTOCOL*>(Interface);
}

EFI_STATUS AddSmbiosRecord(EFI_SMBIOS_PROTOCOL* Smbios, VOID* Record, EFI_SMBIOS_HANDLE* Handle) {
  EFI_SMBIOS_HANDLE Assigned = SMBIOS_HANDLE_PI_RESERVED;
  EFI_STATUS Status =
      Smbios->Add(Smbios, nullptr, &Assigned, static_cast<EFI_SMBIOS_TABLE_HEADER*>(Record));
  if (Handle != nullptr) {
    *Handle = Assigned;
  }
  return Status;
}

BOOLEAN SmbiosStringSetSize(const BOUNDED_READER* Bytes, UINTN Offset, UINTN* Size) {
  for (UINTN Index = Offset; ReaderHas(Bytes, Index, 2); Index++) {
    if (Bytes->Data[Index] == 0 && Bytes->Data[Index + 1] == 0) {
      *Size = Index - Offset + 2;
      return TRUE;
    }
  }
  return FALSE;
}
