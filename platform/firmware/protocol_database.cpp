// The protocol database: handles with their interfaces, registrations for install
// notifications, look-ups by protocol, by registration and by device path.
#include "platform/firmware/protocol_database.h"

#include "platform/firmware/core.h"

#include <cstring>

#include "common/firmware_services/efi_device_path.h"

namespace emu {
namespace {

// Keeps the handles of a boot in mHandles, each with its list of interfaces, and answers the UEFI
// protocol services from it. Installing or reinstalling gives the interface a new serial and goes
// through AnnounceInterface, which queues the handle and serial on matching registrations and
// signals their events. LocateProtocol and LocateHandle later take from those queues, comparing
// serials to skip entries that were removed or replaced meanwhile. Opens are recorded on the
// interface itself, where they decide whether a further open or an uninstall is refused.
uint16_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return static_cast<uint16_t>(Node->Length[0] | (Node->Length[1] << 8));
}
// Tests the type alone, not the subtype, so the end of one instance in a multi-instance path also
// counts as an end.
bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node->Type == END_DEVICE_PATH_TYPE;
}
// Bytes of a path up to its first end node, or -1 for a malformed path (a node shorter than its
// header, or no end within a sane bound).
long PathBytes(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  constexpr long Bound = 64 * 1024;
  long Total = 0;
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Path);
  while (Total < Bound) {
    const auto* Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes + Total);
    // A length below the header size, zero included, would stop the walk from advancing properly,
    // so it is rejected before it is added to Total.
    if (NodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return -1;
    }
    if (IsEnd(Node)) {
      // The end node is not counted. A 12-byte node, a 6-byte node and the end node give 18, which
      // lets LocateDevicePath compare a shorter path as a prefix of a longer one.
      return Total;
    }
    Total += NodeLength(Node);
  }
  return -1;
}

} // namespace

// Looks the handle up by its id and does not dereference the value the caller passed. The pointer
// is good only until the handle is erased, which UninstallProtocol does when its last interface
// goes.
HandleEntry* ProtocolDatabase::FindHandle(EFI_HANDLE Handle) {
  const auto Found = mHandles.find(TaggedId(Handle, kHandleTag));
  return Found == mHandles.end() ? nullptr : &Found->second;
}

// The first match is the only one, because InstallProtocol refuses a second interface with the
// same GUID on a handle. Null stands for both an unknown handle and a missing protocol, so callers
// that report these differently call FindHandle first.
InterfaceEntry* ProtocolDatabase::FindInterface(EFI_HANDLE Handle, const EFI_GUID& Protocol) {
  HandleEntry* Entry = FindHandle(Handle);
  if (Entry == nullptr) {
    return nullptr;
  }
  for (auto& Interface : Entry->Interfaces) {
    if (SameGuid(Interface.Guid, Protocol)) {
      return &Interface;
    }
  }
  return nullptr;
}

// A protocol may be installed with a null interface, so a null result does not prove that it is
// absent.
void* ProtocolDatabase::FirstInterface(const EFI_GUID& Protocol) const {
  for (const auto& [Id, Entry] : mHandles) {
    for (const auto& Interface : Entry.Interfaces) {
      if (SameGuid(Interface.Guid, Protocol)) {
        return Interface.Interface;
      }
    }
  }
  return nullptr;
}

std::vector<void*> ProtocolDatabase::AllInterfaces(const EFI_GUID& Protocol) const {
  std::vector<void*> Found;
  for (const auto& [Id, Entry] : mHandles) {
    for (const auto& Interface : Entry.Interfaces) {
      if (SameGuid(Interface.Guid, Protocol)) {
        Found.push_back(Interface.Interface);
      }
    }
  }
  return Found;
}

// Records a newly (re)installed interface, tells every registration of the protocol about it
// and signals its event.
void ProtocolDatabase::AnnounceInterface(TraceKind Kind, const char* Service, uint64_t HandleId,
                                         const InterfaceEntry& Entry) {
  // The record is logged before any event is signalled, so the installation stands in the trace
  // ahead of whatever the notifications cause.
  TraceRecord Record;
  Record.Kind = Kind;
  Record.Service = Service;
  Record.Guid = Entry.Guid;
  Record.Handle = HandleId;
  Record.Value = reinterpret_cast<uint64_t>(Entry.Interface);
  mCore.Log.Add(std::move(Record));
  // Event ids are gathered first and signalled after the loop, so nothing that signalling sets off
  // can disturb the walk over mRegistrations. By then the queue entries are in place for a
  // callback that asks what is new.
  std::vector<uint64_t> ToSignal;
  for (auto& [Id, Reg] : mRegistrations) {
    if (SameGuid(Reg.Guid, Entry.Guid)) {
      Reg.Fresh.emplace_back(HandleId, Entry.Serial);
      ToSignal.push_back(Reg.Event);
    }
  }
  for (const uint64_t EventId : ToSignal) {
    // The event is looked up again by id, and skipped if it no longer exists.
    if (Event* Target = mCore.Events.FindEvent(EventValue(EventId))) {
      mCore.Events.SignalOne(*Target);
    }
  }
  // Dispatch waits until every event has been signalled, so the whole set is pending before the
  // event service picks what to run.
  mCore.Events.DispatchAbove(mCore.Events.Current());
}

EFI_STATUS ProtocolDatabase::InstallProtocol(EFI_HANDLE* Handle, const EFI_GUID* Protocol,
                                             void* Interface) {
  if (Handle == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  uint64_t HandleId = 0;
  if (*Handle == nullptr) {
    HandleId = mNextHandleId++;
    mHandles.emplace(HandleId, HandleEntry{});
  } else {
    if (FindHandle(*Handle) == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (FindInterface(*Handle, *Protocol) != nullptr) {
      mCore.Breach("InstallProtocolInterface", "protocol " + GuidText(*Protocol) +
                                                   " installed again on handle " +
                                                   std::to_string(TaggedId(*Handle, kHandleTag)));
      return EFI_INVALID_PARAMETER;
    }
    HandleId = TaggedId(*Handle, kHandleTag);
  }
  *Handle = HandleValue(HandleId);
  HandleEntry& Entry = mHandles[HandleId];
  Entry.Interfaces.push_back({*Protocol, Interface, mNextInstallSerial++, {}});
  const InterfaceEntry Installed = Entry.Interfaces.back();
  AnnounceInterface(TraceKind::ProtocolInstalled, "InstallProtocolInterface", HandleId, Installed);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                               void* Interface) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleEntry* Entry = FindHandle(Handle);
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (auto It = Entry->Interfaces.begin(); It != Entry->Interfaces.end(); ++It) {
    if (SameGuid(It->Guid, *Protocol) && It->Interface == Interface) {
      for (const auto& Open : It->Opens) {
        if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
          mCore.Breach("UninstallProtocolInterface",
                       "protocol " + GuidText(*Protocol) + " on handle " +
                           std::to_string(TaggedId(Handle, kHandleTag)) +
                           " uninstalled while a driver has it open");
          return EFI_ACCESS_DENIED;
        }
      }
      Entry->Interfaces.erase(It);
      const uint64_t HandleId = TaggedId(Handle, kHandleTag);
      if (Entry->Interfaces.empty()) {
        mHandles.erase(HandleId);
      }
      TraceRecord Record;
      Record.Kind = TraceKind::ProtocolUninstalled;
      Record.Service = "UninstallProtocolInterface";
      Record.Guid = *Protocol;
      Record.Handle = HandleId;
      Record.Value = reinterpret_cast<uint64_t>(Interface);
      mCore.Log.Add(std::move(Record));
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::ReinstallProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                               void* Old, void* New) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Checked separately so that an unknown handle gives EFI_INVALID_PARAMETER, while a known one
  // without the protocol gives EFI_NOT_FOUND.
  if (FindHandle(Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceEntry* Entry = FindInterface(Handle, *Protocol);
  if (Entry == nullptr || Entry->Interface != Old) {
    return EFI_NOT_FOUND;
  }
  Entry->Interface = New;
  // The new serial makes queued entries for the old interface stale. If serial 5 is still waiting
  // in a registration and this one becomes 9, the entry for 5 is skipped and the one for 9
  // delivered, so the replacement is not reported twice.
  Entry->Serial = mNextInstallSerial++;
  // Copied for the same reason as in InstallProtocol: a notification may change the list that
  // Entry points into.
  const InterfaceEntry Installed = *Entry;
  AnnounceInterface(TraceKind::ProtocolReinstalled, "ReinstallProtocolInterface",
                    TaggedId(Handle, kHandleTag), Installed);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::OpenProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                          void** Interface, EFI_HANDLE Agent, EFI_HANDLE Controller,
                                          uint32_t Attributes) {
  if (Protocol == nullptr || FindHandle(Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Testing for a protocol returns nothing but a status, so it is the one mode that may pass a
  // null Interface.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Matches whole attribute values, not single bits, so any combination not listed is refused. The
  // modes that name an owner need a live agent handle; the simple ones do not, which lets
  // HandleProtocol pass null.
  switch (Attributes) {
  case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
  case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
  case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
    break;
  case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
  case EFI_OPEN_PROTOCOL_BY_DRIVER:
  case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
  case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    if (FindHandle(Agent) == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  InterfaceEntry* Entry = FindInterface(Handle, *Protocol);
  if (Entry == nullptr) {
    if (Interface != nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
      *Interface = nullptr;
    }
    return EFI_UNSUPPORTED;
  }
  // An interface holds at most one driver or exclusive open, because this check precedes the only
  // place that adds one. The first one found therefore settles the answer, and the interface
  // pointer is still handed back along with the error.
  if ((Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
    for (const auto& Open : Entry->Opens) {
      if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
        *Interface = Entry->Interface;
        return Open.Agent == Agent ? EFI_ALREADY_STARTED : EFI_ACCESS_DENIED;
      }
    }
  }
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *Interface = Entry->Interface;
  }
  // Test and get opens leave no trace. The others are recorded, and repeating an open adds another
  // entry instead of raising a count.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL &&
      Attributes != EFI_OPEN_PROTOCOL_GET_PROTOCOL) {
    Entry->Opens.push_back({Agent, Controller, Attributes});
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::CloseProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                           EFI_HANDLE Agent, EFI_HANDLE Controller) {
  if (Protocol == nullptr || FindHandle(Handle) == nullptr || FindHandle(Agent) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceEntry* Entry = FindInterface(Handle, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  const size_t Before = Entry->Opens.size();
  // Removes every open of this agent and controller at once, whatever its attributes. The size
  // before and after tells whether there was one.
  std::erase_if(Entry->Opens, [&](const OpenEntry& Open) {
    return Open.Agent == Agent && Open.Controller == Controller;
  });
  return Entry->Opens.size() == Before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                            void** Interface) {
  // An open without agent or controller. It is recorded, but its attribute never blocks a driver's
  // open or an uninstall.
  return OpenProtocol(Handle, Protocol, Interface, nullptr, nullptr,
                      EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS ProtocolDatabase::OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** Entries,
                                                     UINTN* Count) {
  if (Protocol == nullptr || Entries == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceEntry* Entry = FindInterface(Handle, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  auto* Out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY*>(mCore.Memory.CallerPool(
      sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) * Entry->Opens.size(), &Status));
  if (Out == nullptr) {
    return Status;
  }
  for (size_t I = 0; I < Entry->Opens.size(); ++I) {
    // Each recorded open becomes its own entry with a count of 1; equal ones are not merged.
    Out[I] = {Entry->Opens[I].Agent, Entry->Opens[I].Controller, Entry->Opens[I].Attributes, 1};
  }
  *Entries = Out;
  *Count = Entry->Opens.size();
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID*** Buffer,
                                                UINTN* Count) {
  HandleEntry* Entry = FindHandle(Handle);
  if (Entry == nullptr || Buffer == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // An array of GUID pointers, so sizeof a pointer is meant.
  // NOLINTNEXTLINE(bugprone-sizeof-expression)
  const size_t Bytes = sizeof(EFI_GUID*) * Entry->Interfaces.size();
  // The array comes from pool charged to the caller, who has to free it.
  auto* Out = static_cast<EFI_GUID**>(mCore.Memory.CallerPool(Bytes, &Status));
  if (Out == nullptr) {
    return Status;
  }
  for (size_t I = 0; I < Entry->Interfaces.size(); ++I) {
    Out[I] = &Entry->Interfaces[I].Guid;
  }
  *Buffer = Out;
  *Count = Entry->Interfaces.size();
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::RegisterProtocolNotify(const EFI_GUID* Protocol, EFI_EVENT EventHandle,
                                                    void** Key) {
  if (Protocol == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Event* Target = mCore.Events.LiveEvent(EventHandle, "RegisterProtocolNotify");
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint64_t Id = mNextRegistrationId++;
  mRegistrations.emplace(Id, Registration{*Protocol, Target->Id, {}});
  *Key = reinterpret_cast<void*>(kRegistrationTag | Id);
  return EFI_SUCCESS;
}

// Takes the pending queues along with the registrations; a key made for this event is then no
// longer found by the look-ups.
void ProtocolDatabase::ForgetRegistrationsOf(uint64_t EventId) {
  std::erase_if(mRegistrations, [&](const auto& Entry) { return Entry.second.Event == EventId; });
}

// Fresh pairs a handle id with an install serial. The serial has to match too, because the handle
// may live on after the interface was removed or replaced.
bool ProtocolDatabase::StillInstalled(const std::pair<uint64_t, uint64_t>& Fresh) const {
  const auto Found = mHandles.find(Fresh.first);
  if (Found == mHandles.end()) {
    return false;
  }
  for (const auto& Interface : Found->second.Interfaces) {
    if (Interface.Serial == Fresh.second) {
      return true;
    }
  }
  return false;
}

// The next interface installed since the registration last answered, skipping removed ones.
std::optional<std::pair<uint64_t, void*>> ProtocolDatabase::NextFresh(Registration& Reg) {
  // Each entry is popped before it is judged, so stale ones are dropped for good and a live one is
  // delivered once.
  while (!Reg.Fresh.empty()) {
    const auto [HandleId, Serial] = Reg.Fresh.front();
    Reg.Fresh.pop_front();
    const auto Found = mHandles.find(HandleId);
    if (Found == mHandles.end()) {
      continue;
    }
    for (const auto& Interface : Found->second.Interfaces) {
      if (Interface.Serial == Serial) {
        return std::make_pair(HandleId, Interface.Interface);
      }
    }
  }
  return std::nullopt;
}

EFI_STATUS ProtocolDatabase::LocateProtocol(const EFI_GUID* Protocol, void* Key, void** Interface) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  // With a key the registration's own queue decides and the GUID is not compared. Each call
  // consumes one entry, so repeated calls step through the new interfaces until EFI_NOT_FOUND.
  if (Key != nullptr) {
    const auto Found = mRegistrations.find(TaggedId(Key, kRegistrationTag));
    if (Found == mRegistrations.end()) {
      return EFI_NOT_FOUND;
    }
    const auto Next = NextFresh(Found->second);
    if (!Next) {
      return EFI_NOT_FOUND;
    }
    *Interface = Next->second;
    return EFI_SUCCESS;
  }
  for (const auto& [Id, Entry] : mHandles) {
    for (const auto& Installed : Entry.Interfaces) {
      if (SameGuid(Installed.Guid, *Protocol)) {
        *Interface = Installed.Interface;
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::LocateHandle(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID* Protocol,
                                          void* Key, UINTN* BufferSize, EFI_HANDLE* Buffer) {
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  switch (Search) {
  case AllHandles:
    for (const auto& [Id, Entry] : mHandles) {
      Found.push_back(HandleValue(Id));
    }
    break;
  case ByProtocol:
    if (Protocol == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    for (const auto& [Id, Entry] : mHandles) {
      for (const auto& Installed : Entry.Interfaces) {
        if (SameGuid(Installed.Guid, *Protocol)) {
          Found.push_back(HandleValue(Id));
          break;
        }
      }
    }
    break;
  case ByRegisterNotify: {
    const auto Reg = mRegistrations.find(TaggedId(Key, kRegistrationTag));
    if (Key == nullptr || Reg == mRegistrations.end()) {
      return EFI_INVALID_PARAMETER;
    }
    // One handle per call: the next one new to the registration, taken only when delivered.
    auto& Fresh = Reg->second.Fresh;
    // Drops stale entries only up to the first live one, which stays queued while the caller is
    // still asking for the size.
    while (!Fresh.empty() && !StillInstalled(Fresh.front())) {
      Fresh.pop_front();
    }
    if (Fresh.empty()) {
      return EFI_NOT_FOUND;
    }
    // Both refusals come before the pop below, so a caller can ask for the size with a null buffer
    // and then collect the same handle.
    if (*BufferSize < sizeof(EFI_HANDLE)) {
      *BufferSize = sizeof(EFI_HANDLE);
      return EFI_BUFFER_TOO_SMALL;
    }
    if (Buffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Buffer[0] = HandleValue(Fresh.front().first);
    Fresh.pop_front();
    *BufferSize = sizeof(EFI_HANDLE);
    return EFI_SUCCESS;
  }
  default:
    return EFI_INVALID_PARAMETER;
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  const UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // The size is tested before the buffer pointer, so a null buffer with size 0 is a valid way to
  // learn the size needed.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Buffer, Found.data(), Needed);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Search,
                                                const EFI_GUID* Protocol, void* Key, UINTN* Count,
                                                EFI_HANDLE** Buffer) {
  if (Count == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  *Buffer = nullptr;
  UINTN Size = 0;
  // The first call passes size 0 to learn the size, so EFI_BUFFER_TOO_SMALL is the answer that
  // means handles were found. With three of them Size becomes 24 on x86-64, and the count below is
  // 24 / 8 = 3.
  EFI_STATUS Status = LocateHandle(Search, Protocol, Key, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status == EFI_SUCCESS ? EFI_NOT_FOUND : Status;
  }
  auto* Out = static_cast<EFI_HANDLE*>(mCore.Memory.CallerPool(Size, &Status));
  if (Out == nullptr) {
    return Status;
  }
  // This call fills the array and, for a registration, also consumes the queued handle, so such a
  // search yields one handle at a time.
  Status = LocateHandle(Search, Protocol, Key, &Size, Out);
  if (EFI_ERROR(Status)) {
    mCore.Memory.FreePool(Out);
    return Status;
  }
  *Buffer = Out;
  *Count = Size / sizeof(EFI_HANDLE);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateDevicePath(const EFI_GUID* Protocol,
                                              EFI_DEVICE_PATH_PROTOCOL** Path, EFI_HANDLE* Device) {
  if (Protocol == nullptr || Path == nullptr || *Path == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const long Wanted = PathBytes(*Path);
  if (Wanted < 0) {
    return EFI_INVALID_PARAMETER;
  }
  const auto* WantedBytes = reinterpret_cast<const uint8_t*>(*Path);
  // Below any real length, so that a handle whose path is only an end node, with length 0, can
  // still match.
  long Best = -1;
  uint64_t BestHandle = 0;
  for (const auto& [Id, Entry] : mHandles) {
    const void* HandlePath = nullptr;
    bool HasProtocol = false;
    for (const auto& Installed : Entry.Interfaces) {
      HasProtocol |= SameGuid(Installed.Guid, *Protocol);
      if (SameGuid(Installed.Guid, EFI_DEVICE_PATH_PROTOCOL_GUID)) {
        HandlePath = Installed.Interface;
      }
    }
    if (!HasProtocol || HandlePath == nullptr) {
      continue;
    }
    const long Length = PathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(HandlePath));
    // Passes over malformed paths, paths longer than the wanted one, and those no longer than the
    // best so far. On a tie the handle met first stays.
    if (Length < 0 || Length > Wanted || Length <= Best) {
      continue;
    }
    // The handle's path must be a whole-node prefix of the wanted one.
    if (std::memcmp(HandlePath, WantedBytes, static_cast<size_t>(Length)) != 0) {
      continue;
    }
    // Length ends on a node boundary of the handle's path, and equal bytes include equal node
    // lengths, so it is a boundary in the wanted path too. For a wanted path of 12 + 6 bytes, a
    // handle matching 12 leaves *Path at the 6-byte node; one matching all 18 leaves it at the end
    // node.
    Best = Length;
    BestHandle = Id;
  }
  // Nothing matched, so *Path and *Device keep the values the caller gave them.
  if (Best < 0) {
    return EFI_NOT_FOUND;
  }
  *Device = HandleValue(BestHandle);
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(WantedBytes) + Best);
  return EFI_SUCCESS;
}

} // namespace emu
