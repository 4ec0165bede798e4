// A test driver for a firmware image: installs DriversConnectedProtocol once, where a platform's
// boot manager would, when the boot manager has connected its devices and is about to start a
// boot option. On stock firmware the first sign of that is the ready-to-boot group; the event
// runs at TPL_NOTIFY, so the install comes before the group's TPL_CALLBACK functions.
#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"

namespace {

VOID EFIAPI InstallDriversConnected(EFI_EVENT Event, VOID* Context) {
  (VOID) Context;
  gBS->CloseEvent(Event);
  EFI_HANDLE Handle = nullptr;
  gBS->InstallProtocolInterface(&Handle, &DriversConnectedProtocol, EFI_NATIVE_INTERFACE, nullptr);
}

EFI_STATUS EFIAPI DriversConnectedEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  EFI_EVENT Event = nullptr;
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, InstallDriversConnected, nullptr,
                            &EFI_EVENT_GROUP_READY_TO_BOOT, &Event);
}

} // namespace

EFI_DRIVER_ENTRY_POINT(DriversConnectedEntry)
