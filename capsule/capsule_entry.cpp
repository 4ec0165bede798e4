// DiskCapsuleDxe's image entry point.
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/services.h"

EFI_STATUS EFIAPI DiskCapsuleDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  return EFI_SUCCESS;
}

EFI_DRIVER_ENTRY_POINT(DiskCapsuleDxeEntry)
