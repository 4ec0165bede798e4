// Events and task priority: notify-signal and notify-wait events, event groups, and the notify
// queue that runs when the TPL drops, highest level first and in signal order within a level.
#include "platform/firmware/core.h"

namespace emu {
namespace {

// Implements the event and TPL services as methods of Core, over its own event map, closed-number
// set, per-level queues and current TPL. CreateEvent fills the map; SignalEvent and SignalGroup
// mark events through SignalOne, which queues the notify-signal ones, and DispatchAbove drains the
// queues from the top level down. The same drain happens in RestoreTpl, so a notification held
// back by a high TPL runs as soon as the level falls below its own. CheckEvent and WaitForEvent
// serve the polled events instead. The range test here excludes TPL_APPLICATION, as a notification
// there could never be above the lowest normal level, and bounds the index into Pending.
bool IsNotifyTpl(EFI_TPL Tpl) {
  return Tpl > TPL_APPLICATION && Tpl <= TPL_HIGH_LEVEL;
}

} // namespace

// Both refusals record a breach and hand back the unchanged level, so the result is the current
// TPL from before the call in every case.
EFI_TPL Core::RaiseTpl(EFI_TPL NewTpl) {
  const EFI_TPL Old = Tpl;
  if (NewTpl > TPL_HIGH_LEVEL) {
    Breach("RaiseTPL", "TPL " + std::to_string(NewTpl) + " is above TPL_HIGH_LEVEL");
    return Old;
  }
  if (NewTpl < Old) {
    Breach("RaiseTPL", "raising to TPL " + std::to_string(NewTpl) + ", below the current TPL " +
                           std::to_string(Old));
    return Old;
  }
  Tpl = NewTpl;
  return Old;
}

void Core::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > Tpl) {
    Breach("RestoreTPL", "restoring to TPL " + std::to_string(OldTpl) + ", above the current TPL " +
                             std::to_string(Tpl));
    return;
  }
  // Tpl must still be the old, higher level here: DispatchAbove puts it back to that value when it
  // finishes, and only then does it drop to OldTpl. Lowering from 31 to 4 runs levels 31 down to
  // 5.
  DispatchAbove(OldTpl);
  Tpl = OldTpl;
}

// TaggedId gives 0 for a value with another tag. Since no event is numbered 0, a protocol handle
// passed by mistake is not found.
Event* Core::FindEvent(EFI_EVENT Handle) {
  const uint64_t Id = TaggedId(Handle, kEventTag);
  const auto Found = Events.find(Id);
  return Found == Events.end() ? nullptr : &Found->second;
}

// Event numbers are never reused, so a closed number stays recognisable for the whole boot and a
// late use is told apart from a handle that never existed.
Event* Core::LiveEvent(EFI_EVENT Handle, std::string_view Service) {
  Event* Found = FindEvent(Handle);
  if (Found == nullptr) {
    const uint64_t Id = TaggedId(Handle, kEventTag);
    if (Id != 0 && ClosedEvents.count(Id) != 0) {
      TraceRecord& Record = Log.Add(TraceKind::Breach, Service,
                                    "event " + std::to_string(Id) + " was already closed");
      Record.Event = Id;
    }
  }
  return Found;
}

void Core::CheckNotifyTpl(std::string_view Service, const TraceOrigin& Origin, EFI_TPL Expected) {
  // Expected is the level the callback was entered at; a callback may raise the TPL as long as it
  // restores it before returning.
  if (Tpl != Expected) {
    Breach(Service, Origin.Callback + " returned at TPL " + std::to_string(Tpl) +
                        ", not at its own TPL " + std::to_string(Expected));
  }
}

// Boot-services images are gone once the loader takes over: a virtual-address-change notify
// must live in a runtime image. It still runs here, so that its effects stay observable.
void Core::CheckRuntimeNotify(const TraceOrigin& Origin, const void* Notify) {
  const LoadedImage* Image = Images.ImageAt(Notify);
  // Code outside the known images cannot be judged, so it passes without a record.
  if (Image != nullptr && Image->Protocol.ImageCodeType != EfiRuntimeServicesCode) {
    TraceRecord& Record =
        Log.Add(TraceKind::Breach, "SetVirtualAddressMap",
                Origin.Callback + " is a virtual-address-change notify in boot-services image " +
                    Image->Info.Name);
    Record.Origin = Origin;
  }
}

// Only reads the map and closes nothing. Events created by the firmware itself are skipped, as
// nobody else is expected to close them.
void Core::ReportArmedEvents() {
  for (const auto& [Id, Open] : Events) {
    if (Open.Internal) {
      continue; // the firmware's own
    }
    TraceRecord Record;
    Record.Kind = TraceKind::EventStillArmed;
    Record.Service = "CloseEvent";
    Record.Detail = Open.NotifyName;
    Record.Event = Id;
    Record.Tpl = Open.Tpl;
    Record.Attributes = Open.Type;
    if (Open.Group) {
      Record.Guid = *Open.Group;
    }
    TraceRecord& Kept = Log.Add(std::move(Record));
    Kept.Origin = Open.Creator;
  }
}

EFI_STATUS Core::CreateEvent(uint32_t Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                             void* Context, const EFI_GUID* Group, EFI_EVENT* Out) {
  if (Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr uint32_t Known = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL |
                             EVT_SIGNAL_EXIT_BOOT_SERVICES | EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  // One unknown bit refuses the whole type, before a number is used up or a record written.
  if ((Type & ~Known) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The two special types name their group by themselves and exclude an explicit one.
  std::optional<EFI_GUID> EventGroup;
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    EventGroup = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    EventGroup = EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE;
  }
  if (Group != nullptr) {
    // A group passed along with a special type is refused even if it is the very group that type
    // implies.
    if (EventGroup) {
      return EFI_INVALID_PARAMETER;
    }
    EventGroup = *Group;
  }
  const bool NotifySignal = (Type & EVT_NOTIFY_SIGNAL) != 0;
  const bool NotifyWait = (Type & EVT_NOTIFY_WAIT) != 0;
  if (NotifySignal && NotifyWait) {
    return EFI_INVALID_PARAMETER;
  }
  if (NotifySignal || NotifyWait) {
    // The level is checked only for events that have a notify; for others NotifyTpl is stored
    // unchecked, which is harmless to the queues because SignalOne never queues them.
    if (Notify == nullptr || !IsNotifyTpl(NotifyTpl)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Event New;
  New.Id = NextEventId++;
  New.Type = Type;
  New.Tpl = NotifyTpl;
  New.Notify = (NotifySignal || NotifyWait) ? Notify : nullptr;
  New.Context = Context;
  New.Group = EventGroup;
  // The creator is taken now, while its code is running; later callbacks and the report of open
  // events are attributed to this image.
  New.Creator = Log.Origin();
  New.NotifyName =
      New.Notify != nullptr ? Images.CodeName(reinterpret_cast<const void*>(Notify)) : "";
  TraceRecord Record;
  Record.Kind = TraceKind::EventCreated;
  Record.Service = Group != nullptr ? "CreateEventEx" : "CreateEvent";
  Record.Detail = New.NotifyName;
  Record.Event = New.Id;
  Record.Tpl = NotifyTpl;
  Record.Attributes = Type;
  if (EventGroup) {
    Record.Guid = *EventGroup;
  }
  Log.Add(std::move(Record));
  *Out = EventValue(New.Id);
  Events.emplace(New.Id, std::move(New));
  return EFI_SUCCESS;
}

uint64_t Core::CreateInternalEvent(uint32_t Type, EFI_TPL NotifyTpl, std::function<void()> Body) {
  Event New;
  New.Id = NextEventId++;
  New.Type = Type;
  New.Tpl = NotifyTpl;
  New.Creator = {"platform", {}, 0};
  New.Internal = std::move(Body);
  // The number is kept aside because New is moved into the map. Callers get the bare number and
  // need EventValue to make a handle of it.
  const uint64_t Id = New.Id;
  Events.emplace(Id, std::move(New));
  return Id;
}

// Marks one event signalled and queues its notification; the queue runs when the TPL allows.
void Core::SignalOne(Event& Target) {
  if (Target.Signalled) {
    return;
  }
  Target.Signalled = true;
  // Notify-wait events are only marked here; their notify is called from CheckEvent. The Queued
  // flag holds each event to one place in the queue and tells CloseEvent whether there is an entry
  // to remove.
  if ((Target.Type & EVT_NOTIFY_SIGNAL) != 0 && !Target.Queued) {
    Target.Queued = true;
    Pending[Target.Tpl].push_back(Target.Id);
  }
}

EFI_STATUS Core::SignalEvent(EFI_EVENT Handle) {
  Event* Target = LiveEvent(Handle, "SignalEvent");
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TraceRecord Record;
  Record.Kind = TraceKind::EventSignalled;
  Record.Service = "SignalEvent";
  Record.Event = Target->Id;
  Log.Add(std::move(Record));
  if (Target->Group) {
    SignalGroup(*Target->Group);
  } else {
    SignalOne(*Target);
    // A notification at or below the current TPL stays queued: signalling a level 8 event while at
    // 16 returns at once, and it runs when RestoreTpl goes below 8.
    DispatchAbove(Tpl);
  }
  return EFI_SUCCESS;
}

void Core::SignalGroup(const EFI_GUID& Group) {
  // The map is ordered by number, so members of equal level are queued, and later run, in the
  // order they were created.
  for (auto& [Id, Member] : Events) {
    if (Member.Group && SameGuid(*Member.Group, Group)) {
      SignalOne(Member);
    }
  }
  DispatchAbove(Tpl);
}

// Runs queued notifications of every level above Level, highest first, each at its own TPL.
void Core::DispatchAbove(EFI_TPL Level) {
  const EFI_TPL Entered = Tpl;
  for (EFI_TPL Current = TPL_HIGH_LEVEL; Current > Level; --Current) {
    while (!Pending[Current].empty()) {
      const uint64_t Id = Pending[Current].front();
      Pending[Current].pop_front();
      const auto Found = Events.find(Id);
      if (Found == Events.end()) {
        continue;
      }
      Event& Target = Found->second;
      // Both flags are cleared before the call, so a callback that signals its own event queues it
      // again rather than losing the signal.
      Target.Queued = false;
      Target.Signalled = false; // a notify-signal event is reset as its notification runs
      const EFI_EVENT_NOTIFY Notify = Target.Notify;
      void* const Context = Target.Context;
      // The names are copied as well, since the trace record below still needs them if the
      // callback closes the event.
      TraceOrigin Origin{Target.Creator.Image, Target.NotifyName, Id};
      const uint64_t Start = Clock.Nanoseconds();
      if (InVirtualAddressChange) {
        CheckRuntimeNotify(Origin, reinterpret_cast<const void*>(Notify));
      }
      Tpl = Current;
      RunFrame(Origin, [&] { Notify(EventValue(Id), Context); });
      CheckNotifyTpl("notify", Origin, Current);
      TraceRecord Record;
      Record.Kind = TraceKind::CallbackRun;
      Record.Service = "notify";
      Record.Detail = Origin.Callback;
      Record.Event = Id;
      Record.Tpl = Current;
      Record.DurationNs = Clock.Nanoseconds() - Start;
      TraceRecord& Kept = Log.Add(std::move(Record));
      // The record is added after the callback returns but carries its start time, so it lies
      // before the effects the callback had even though it follows them in the log.
      Kept.TimeNs = Start;
      Kept.Origin = std::move(Origin);
      // Setting the level one past the top and leaving the inner loop makes the decrement land on
      // 31 again. The scan ends only when a full pass from there down to Level finds every queue
      // empty.
      Current = TPL_HIGH_LEVEL + 1; // a notification may have queued higher ones: rescan
      break;
    }
  }
  Tpl = Entered;
}

EFI_STATUS Core::CloseEvent(EFI_EVENT Handle) {
  Event* Target = LiveEvent(Handle, "CloseEvent");
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint64_t Id = Target->Id;
  if (Target->Queued) {
    auto& Queue = Pending[Target->Tpl];
    std::erase(Queue, Id);
  }
  // The event's protocol registrations go with it, so that none is left naming an event that no
  // longer exists.
  Protocols.ForgetRegistrationsOf(Id);
  Events.erase(Id);
  ClosedEvents.insert(Id);
  TraceRecord Record;
  Record.Kind = TraceKind::EventClosed;
  Record.Service = "CloseEvent";
  Record.Event = Id;
  Log.Add(std::move(Record));
  return EFI_SUCCESS;
}

EFI_STATUS Core::CheckEvent(EFI_EVENT Handle) {
  Event* Target = LiveEvent(Handle, "CheckEvent");
  if (Target == nullptr || (Target->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // An event already signalled skips its notify and goes straight to the success below.
  if (!Target->Signalled && (Target->Type & EVT_NOTIFY_WAIT) != 0) {
    // A wait event's notification runs on each check until the event is signalled.
    const uint64_t Id = Target->Id;
    if (Target->Internal) {
      Target->Internal();
    } else {
      const EFI_EVENT_NOTIFY Notify = Target->Notify;
      void* const Context = Target->Context;
      const EFI_TPL Saved = Tpl;
      const EFI_TPL Own = Target->Tpl;
      const TraceOrigin Origin{Target->Creator.Image, Target->NotifyName, Id};
      // The notify runs at the event's own level, and the caller's level is put back afterwards
      // whatever the notify left behind.
      Tpl = Own;
      RunFrame(Origin, [&] { Notify(EventValue(Id), Context); });
      CheckNotifyTpl("wait notify", Origin, Own);
      Tpl = Saved;
    }
    // The old pointer may dangle after the notify, so the event is found afresh; one closed by its
    // own notify makes the check fail as invalid.
    Target = FindEvent(EventValue(Id));
    if (Target == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Target->Signalled) {
    Target->Signalled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS Core::WaitForEvent(UINTN Count, EFI_EVENT* List, UINTN* Index) {
  if (Count == 0 || List == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Waiting is refused at a raised TPL before the list is looked at, so no event is checked or
  // cleared.
  if (Tpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  for (UINTN I = 0; I < Count; ++I) {
    const EFI_STATUS Status = CheckEvent(List[I]);
    if (Status == EFI_SUCCESS) {
      *Index = I;
      return EFI_SUCCESS;
    }
    // EFI_NOT_READY is the one result that lets the pass go on. Entries before a bad handle have
    // already had their wait notifies run.
    if (Status == EFI_INVALID_PARAMETER) {
      *Index = I;
      return EFI_INVALID_PARAMETER;
    }
  }
  // Nothing in this firmware signals events on its own: waiting here would never end.
  Breach("WaitForEvent", "no event is signalled and none can be: the wait would never end");
  return EFI_UNSUPPORTED;
}

} // namespace emu
