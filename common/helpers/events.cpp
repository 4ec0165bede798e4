// Protocol-notify and ready-to-boot events.
#include "common/helpers/events.h"

#include "common/firmware_services/services.h"

// Both functions create signal-type events without a context, so a notify function receives null
// there. The first ties its event to a protocol, the second to an event group.
EFI_EVENT CreateProtocolNotify(const EFI_GUID* Protocol, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                               VOID** Registration) {
  EFI_EVENT Event = nullptr;
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, Tpl, Notify, nullptr, &Event);
  gBS->RegisterProtocolNotify(Protocol, Event, Registration);
  // Signalling comes after registration; the other way round, a protocol installed between the two
  // calls would be missed.
  gBS->SignalEvent(Event);
  return Event;
}

// Stands in for a null Notify, because a notify-signal event must have a function.
static VOID EFIAPI IgnoreEvent(EFI_EVENT, VOID*) {}

EFI_STATUS CreateReadyToBootEvent(EFI_EVENT_NOTIFY Notify, EFI_EVENT* Event) {
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                            Notify != nullptr ? Notify : IgnoreEvent, nullptr,
                            &EFI_EVENT_GROUP_READY_TO_BOOT, Event);
}
