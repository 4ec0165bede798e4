// mEvents and task priority: notify-signal and notify-wait events, event groups, and the notify
// queue that runs when the TPL drops, highest level first and in signal order within a level.
#include "platform/firmware/event_service.h"

#include "platform/firmware/core.h"

namespace emu {
namespace {

// Keeps the events of one boot in a map by number, the current TPL, and one queue of event numbers
// per level. Signalling marks an event and, if it is of the notify-signal kind, queues it;
// DispatchAbove then runs whatever lies above the current TPL, and RestoreTpl runs it again before
// the level drops. Notify-wait events take another path: CheckEvent calls their notify directly,
// and WaitForEvent is one pass of such checks. Callbacks may call back into these methods, so an
// event reference must not be used after one has run. Notify levels are limited to those above
// TPL_APPLICATION and up to TPL_HIGH_LEVEL, which also keeps them valid as indexes into mPending.
bool IsNotifyTpl(EFI_TPL Level) {
  return Level > TPL_APPLICATION && Level <= TPL_HIGH_LEVEL;
}

} // namespace

// Raising to the current level is allowed. A refused request leaves the level alone and still
// returns it, so a caller that later restores the returned value does no further harm.
EFI_TPL EventService::RaiseTpl(EFI_TPL NewTpl) {
  const EFI_TPL Old = mTpl;
  if (NewTpl > TPL_HIGH_LEVEL) {
    mCore.Breach("RaiseTPL", "TPL " + std::to_string(NewTpl) + " is above TPL_HIGH_LEVEL");
    return Old;
  }
  if (NewTpl < Old) {
    mCore.Breach("RaiseTPL", "raising to TPL " + std::to_string(NewTpl) +
                                 ", below the current TPL " + std::to_string(Old));
    return Old;
  }
  mTpl = NewTpl;
  return Old;
}

void EventService::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > mTpl) {
    mCore.Breach("RestoreTPL", "restoring to TPL " + std::to_string(OldTpl) +
                                   ", above the current TPL " + std::to_string(mTpl));
    return;
  }
  // Dispatching comes before the level is lowered, and only levels strictly above OldTpl run:
  // going from 16 to 8 runs what is queued at 16 but leaves level 8 waiting for a later drop.
  DispatchAbove(OldTpl);
  mTpl = OldTpl;
}

// A value without the event tag yields number 0, which no event has because numbering starts at 1,
// so foreign pointers and null come back as not found.
Event* EventService::FindEvent(EFI_EVENT Handle) {
  const uint64_t Id = TaggedId(Handle, kEventTag);
  const auto Found = mEvents.find(Id);
  return Found == mEvents.end() ? nullptr : &Found->second;
}

Event* EventService::LiveEvent(EFI_EVENT Handle, std::string_view Service) {
  Event* Found = FindEvent(Handle);
  if (Found == nullptr) {
    const uint64_t Id = TaggedId(Handle, kEventTag);
    // Only a number that was really given out and closed is recorded as a breach; any other bad
    // handle just returns null, and the callers turn both into EFI_INVALID_PARAMETER.
    if (Id != 0 && mClosedEvents.count(Id) != 0) {
      TraceRecord& Record = mCore.Log.Add(TraceKind::Breach, Service,
                                          "event " + std::to_string(Id) + " was already closed");
      Record.Event = Id;
    }
  }
  return Found;
}

// Only reports the mismatch. The callers put mTpl back themselves afterwards, so a callback that
// forgot to restore its level does not leave the firmware at it.
void EventService::CheckNotifyTpl(std::string_view Service, const TraceOrigin& Origin,
                                  EFI_TPL Expected) {
  if (mTpl != Expected) {
    mCore.Breach(Service, Origin.Callback + " returned at TPL " + std::to_string(mTpl) +
                              ", not at its own TPL " + std::to_string(Expected));
  }
}

// Boot-services images are gone once the loader takes over: a virtual-address-change notify
// must live in a runtime image. It still runs here, so that its effects stay observable.
void EventService::CheckRuntimeNotify(const TraceOrigin& Origin, const void* Notify) {
  const LoadedImage* Image = mCore.Images.ImageAt(Notify);
  // An address outside the known images gives no image and hence no breach.
  if (Image != nullptr && Image->Protocol.ImageCodeType != EfiRuntimeServicesCode) {
    TraceRecord& Record = mCore.Log.Add(
        TraceKind::Breach, "SetVirtualAddressMap",
        Origin.Callback + " is a virtual-address-change notify in boot-services image " +
            Image->Info.Name);
    Record.Origin = Origin;
  }
}

void EventService::ReportArmedEvents() {
  for (const auto& [Id, Open] : mEvents) {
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
    TraceRecord& Kept = mCore.Log.Add(std::move(Record));
    // The leftover event is attributed to whoever created it, not to the code running when the
    // report is made.
    Kept.Origin = Open.Creator;
  }
}

EFI_STATUS EventService::CreateEvent(uint32_t Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                                     void* Context, const EFI_GUID* Group, EFI_EVENT* Out) {
  if (Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr uint32_t Known = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL |
                             EVT_SIGNAL_EXIT_BOOT_SERVICES | EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  if ((Type & ~Known) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The two special types name their group by themselves and exclude an explicit one.
  std::optional<EFI_GUID> EventGroup;
  // These types are compared whole, yet both also contain the EVT_NOTIFY_SIGNAL bit: 0x201 selects
  // the exit group here and still passes through the notify checks below.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    EventGroup = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    EventGroup = EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE;
  }
  if (Group != nullptr) {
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
    if (Notify == nullptr || !IsNotifyTpl(NotifyTpl)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Event New;
  New.Id = mNextEventId++;
  New.Type = Type;
  New.Tpl = NotifyTpl;
  // Without a notify flag the pointer is dropped, so such an event is only ever marked signalled
  // and polled.
  New.Notify = (NotifySignal || NotifyWait) ? Notify : nullptr;
  New.Context = Context;
  New.Group = EventGroup;
  New.Creator = mCore.Log.Origin();
  New.NotifyName =
      New.Notify != nullptr ? mCore.Images.CodeName(reinterpret_cast<const void*>(Notify)) : "";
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
  mCore.Log.Add(std::move(Record));
  *Out = EventValue(New.Id);
  mEvents.emplace(New.Id, std::move(New));
  return EFI_SUCCESS;
}

// Does no argument checks and leaves no trace record. Type must not contain EVT_NOTIFY_SIGNAL,
// because the queue calls Notify, which stays null here; Internal is run by CheckEvent alone.
uint64_t EventService::CreateInternalEvent(uint32_t Type, EFI_TPL NotifyTpl,
                                           std::function<void()> Body) {
  Event New;
  New.Id = mNextEventId++;
  New.Type = Type;
  New.Tpl = NotifyTpl;
  New.Creator = {"platform", {}, 0};
  New.Internal = std::move(Body);
  const uint64_t Id = New.Id;
  mEvents.emplace(Id, std::move(New));
  return Id;
}

// Marks one event signalled and queues its notification; the queue runs when the TPL allows.
void EventService::SignalOne(Event& Target) {
  // Repeated signals merge: three signals before the notification runs give one run. An event
  // without a notify stays signalled until CheckEvent consumes it.
  if (Target.Signalled) {
    return;
  }
  Target.Signalled = true;
  if ((Target.Type & EVT_NOTIFY_SIGNAL) != 0 && !Target.Queued) {
    Target.Queued = true;
    mPending[Target.Tpl].push_back(Target.Id);
  }
}

EFI_STATUS EventService::SignalEvent(EFI_EVENT Handle) {
  Event* Target = LiveEvent(Handle, "SignalEvent");
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TraceRecord Record;
  Record.Kind = TraceKind::EventSignalled;
  Record.Service = "SignalEvent";
  Record.Event = Target->Id;
  // Logged before anything is dispatched, so the trace shows the signal ahead of the callbacks it
  // causes.
  mCore.Log.Add(std::move(Record));
  if (Target->Group) {
    // Signalling one member signals the whole group, this event included. The event must not be
    // touched after this, since a callback may have closed it.
    SignalGroup(*Target->Group);
  } else {
    SignalOne(*Target);
    DispatchAbove(mTpl);
  }
  return EFI_SUCCESS;
}

void EventService::SignalGroup(const EFI_GUID& Group) {
  for (auto& [Id, Member] : mEvents) {
    if (Member.Group && SameGuid(*Member.Group, Group)) {
      SignalOne(Member);
    }
  }
  // Callbacks run only once every member is marked. Running them inside the loop would let one
  // close an event and invalidate the iterator; Group may also point into such an event.
  DispatchAbove(mTpl);
}

// Runs queued notifications of every level above Level, highest first, each at its own TPL.
void EventService::DispatchAbove(EFI_TPL Level) {
  const EFI_TPL Entered = mTpl;
  for (EFI_TPL Current = TPL_HIGH_LEVEL; Current > Level; --Current) {
    while (!mPending[Current].empty()) {
      const uint64_t Id = mPending[Current].front();
      mPending[Current].pop_front();
      const auto Found = mEvents.find(Id);
      if (Found == mEvents.end()) {
        continue;
      }
      Event& Target = Found->second;
      Target.Queued = false;
      Target.Signalled = false; // a notify-signal event is reset as its notification runs
      // Everything the callback needs is copied out first, because it may close its own event and
      // destroy Target.
      const EFI_EVENT_NOTIFY Notify = Target.Notify;
      void* const Context = Target.Context;
      TraceOrigin Origin{Target.Creator.Image, Target.NotifyName, Id};
      const uint64_t Start = mCore.Clock.Nanoseconds();
      if (mCore.Runtime.InVirtualAddressChange()) {
        CheckRuntimeNotify(Origin, reinterpret_cast<const void*>(Notify));
      }
      mTpl = Current;
      mCore.RunFrame(Origin, [&] { Notify(EventValue(Id), Context); });
      CheckNotifyTpl("notify", Origin, Current);
      TraceRecord Record;
      Record.Kind = TraceKind::CallbackRun;
      Record.Service = "notify";
      Record.Detail = Origin.Callback;
      Record.Event = Id;
      Record.Tpl = Current;
      Record.DurationNs = mCore.Clock.Nanoseconds() - Start;
      TraceRecord& Kept = mCore.Log.Add(std::move(Record));
      Kept.TimeNs = Start;
      Kept.Origin = std::move(Origin);
      // The loop's decrement turns this into TPL_HIGH_LEVEL, so the scan restarts at the top after
      // each callback. With events queued at 8 and 16, the one at 16 runs first, and another left
      // at 16 by it runs before the one at 8.
      Current = TPL_HIGH_LEVEL + 1; // a notification may have queued higher ones: rescan
      break;
    }
  }
  mTpl = Entered;
}

EFI_STATUS EventService::CloseEvent(EFI_EVENT Handle) {
  Event* Target = LiveEvent(Handle, "CloseEvent");
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint64_t Id = Target->Id;
  if (Target->Queued) {
    auto& Queue = mPending[Target->Tpl];
    // Taking the number out of the queue keeps a closed event's notification from running.
    std::erase(Queue, Id);
  }
  mCore.Protocols.ForgetRegistrationsOf(Id);
  mEvents.erase(Id);
  mClosedEvents.insert(Id);
  TraceRecord Record;
  Record.Kind = TraceKind::EventClosed;
  Record.Service = "CloseEvent";
  Record.Event = Id;
  mCore.Log.Add(std::move(Record));
  return EFI_SUCCESS;
}

EFI_STATUS EventService::CheckEvent(EFI_EVENT Handle) {
  Event* Target = LiveEvent(Handle, "CheckEvent");
  // A notify-signal event cannot be polled, since its signalled state is consumed by its own
  // notification.
  if (Target == nullptr || (Target->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Target->Signalled && (Target->Type & EVT_NOTIFY_WAIT) != 0) {
    // A wait event's notification runs on each check until the event is signalled.
    const uint64_t Id = Target->Id;
    if (Target->Internal) {
      Target->Internal();
    } else {
      const EFI_EVENT_NOTIFY Notify = Target->Notify;
      void* const Context = Target->Context;
      const EFI_TPL Saved = mTpl;
      const EFI_TPL Own = Target->Tpl;
      const TraceOrigin Origin{Target->Creator.Image, Target->NotifyName, Id};
      mTpl = Own;
      mCore.RunFrame(Origin, [&] { Notify(EventValue(Id), Context); });
      CheckNotifyTpl("wait notify", Origin, Own);
      mTpl = Saved;
    }
    // The notify may have closed the event, so it is looked up again by number. If the notify
    // signalled it instead, this same check reports success.
    Target = FindEvent(EventValue(Id));
    if (Target == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Target->Signalled) {
    // Success consumes the signal, so a second check without a new signal runs a wait event's
    // notify again.
    Target->Signalled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS EventService::WaitForEvent(UINTN Count, EFI_EVENT* List, UINTN* Index) {
  if (Count == 0 || List == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mTpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  // The first signalled entry wins: with the first event idle and the second signalled, Index
  // becomes 1 and later entries are neither checked nor cleared. A bad handle stops the pass too,
  // with Index naming it.
  for (UINTN I = 0; I < Count; ++I) {
    const EFI_STATUS Status = CheckEvent(List[I]);
    if (Status == EFI_SUCCESS) {
      *Index = I;
      return EFI_SUCCESS;
    }
    if (Status == EFI_INVALID_PARAMETER) {
      *Index = I;
      return EFI_INVALID_PARAMETER;
    }
  }
  // Nothing in this firmware signals events on its own: waiting here would never end.
  mCore.Breach("WaitForEvent", "no event is signalled and none can be: the wait would never end");
  return EFI_UNSUPPORTED;
}

} // namespace emu
