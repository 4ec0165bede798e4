// DiskCapsuleDxe's image entry point: arms the update pass on DriversConnectedProtocol. The
// event is not signalled here, so an installation before the registration runs no pass.
#include "capsule/update_pass.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"
#include "common/helpers/driver_startup.h"

EFI_STATUS EFIAPI DiskCapsuleDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  DriverStartup(ImageHandle, SystemTable);
  EFI_EVENT Event;
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnDriversConnected, nullptr, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID* Registration;
  Status = gBS->RegisterProtocolNotify(&DriversConnectedProtocol, Event, &Registration);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Event); // the firmware unloads the driver: leave nothing armed
  }
  return Status;
}

EFI_DRIVER_ENTRY_POINT(DiskCapsuleDxeEntry)
