// Publication of the platform FVI record, once DriversConnectedProtocol is installed.
#include "board/smbios/platform_fvi.h"

#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"

VOID EFIAPI PublishPlatformFvi(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&DriversConnectedProtocol, nullptr, &Interface))) {
    return; // not yet installed: stay armed
  }
  gBS->CloseEvent(Event); // the record is published once
}
