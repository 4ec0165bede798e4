// BoardInitDxe's image entry point. The entry succeeds whatever the FVI step returned: callbacks
// and a status-code handler are armed by then, and a failing status would let the firmware
// unload the image under them.
#include "board/startup/startup.h"
#include "common/firmware_services/image_entry.h"

EFI_STATUS EFIAPI BoardInitDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StartupConstructors(ImageHandle, SystemTable);
  BoardInitMain();
  return EFI_SUCCESS;
}

EFI_DRIVER_ENTRY_POINT(BoardInitDxeEntry)
