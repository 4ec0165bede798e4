// The events and TPL part of the firmware core: notify-signal and notify-wait events, event
// groups, the current TPL and the notify queue that runs when it drops, highest level first and
// in signal order within a level.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/firmware_services/efi_boot_services.h"
#include "platform/firmware/trace.h"

namespace emu {

class Core;

struct Event {
  uint64_t Id = 0;
  uint32_t Type = 0;
  EFI_TPL Tpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  void* Context = nullptr;
  std::optional<EFI_GUID> Group;
  bool Signalled = false;
  bool Queued = false;
  TraceOrigin Creator;
  std::string NotifyName;
  std::function<void()> Internal; // the firmware's own notify (console WaitForKey)
};

class EventService {
public:
  explicit EventService(Core& Owner) : mCore(Owner) {}
  EventService(const EventService&) = delete;
  EventService& operator=(const EventService&) = delete;

  EFI_TPL Current() const { return mTpl; }
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);
  EFI_STATUS CreateEvent(uint32_t Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, void* Context,
                         const EFI_GUID* Group, EFI_EVENT* Out);
  // An event whose notify is the firmware's own; returns its number.
  uint64_t CreateInternalEvent(uint32_t Type, EFI_TPL Tpl, std::function<void()> Notify);
  EFI_STATUS SignalEvent(EFI_EVENT Handle);
  EFI_STATUS CloseEvent(EFI_EVENT Handle);
  EFI_STATUS CheckEvent(EFI_EVENT Handle);
  EFI_STATUS WaitForEvent(UINTN Count, EFI_EVENT* List, UINTN* Index);
  // Signals every member of a group, then runs what the TPL allows.
  void SignalGroup(const EFI_GUID& Group);
  // Marks one event signalled and queues its notification; DispatchAbove runs the queue.
  void SignalOne(Event& Target);
  void DispatchAbove(EFI_TPL Level);
  Event* FindEvent(EFI_EVENT Handle);
  // Records every driver event still open at the end of the boot, with creator and notify.
  void ReportArmedEvents();
  // A breach when a notify function returned at another TPL than it was called at.
  void CheckNotifyTpl(std::string_view Service, const TraceOrigin& Origin, EFI_TPL Expected);

  // The live event behind a handle; a breach of Service when it names one already closed.
  Event* LiveEvent(EFI_EVENT Handle, std::string_view Service);

private:
  void CheckRuntimeNotify(const TraceOrigin& Origin, const void* Notify);

  Core& mCore;
  EFI_TPL mTpl = TPL_APPLICATION;
  uint64_t mNextEventId = 1;
  std::map<uint64_t, Event> mEvents;
  std::unordered_set<uint64_t> mClosedEvents; // closed ids, to catch a later use
  std::array<std::deque<uint64_t>, TPL_HIGH_LEVEL + 1> mPending;
};

} // namespace emu
