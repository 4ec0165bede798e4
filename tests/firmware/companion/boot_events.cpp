// Installs DriversConnectedProtocol on a handle of its own and signals event groups through an
// event of the companion's that does nothing.
#include "tests/firmware/companion/boot_events.h"

#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// Raises the boot milestones that drivers wait for, as a protocol installation or an event group
// signal, and reports each status as a check. Both functions may run other drivers' notifications
// before they return.
VOID EFIAPI IgnoreEvent(EFI_EVENT Event, VOID* Context) {
  (VOID) Event;
  (VOID) Context;
}

VOID ReportStatus(const CHAR8* Name, EFI_STATUS Status) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), Name, &Detail);
}

} // namespace

VOID InstallDriversConnected() {
  // A null handle makes the firmware create a new one. The interface is null too: the protocol's
  // presence is the whole message.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &DriversConnectedProtocol,
                                                    EFI_NATIVE_INTERFACE, nullptr);
  ReportStatus("DriversConnectedProtocol installed", Status);
}

VOID SignalEventGroup(const CHAR8* Name, const EFI_GUID* Group) {
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreEvent, nullptr, Group, &Event);
  if (!EFI_ERROR(Status)) {
    // Signalling one member of a group signals the whole group, so this short-lived event is
    // enough.
    Status = gBS->SignalEvent(Event);
    gBS->CloseEvent(Event);
  }
  ReportStatus(Name, Status);
}
