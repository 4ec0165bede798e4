// The unit-test firmware and machine.
#include "tests/unit/helpers/fake_firmware.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/firmware_services/efi_hob.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/pcd.h"

namespace fake {

// Stands in for the firmware and the machine by filling the real tables with functions that work
// on standard containers. Code under test calls through the system table that Attach stores; each
// service finds its state through Firmware::Current, so one Firmware at a time must be alive
// during a test. Machine has its own table and passes itself as the context. HobList gathers
// records in one byte vector, and Finish must come last because it takes the addresses. Tests set
// up inputs and failure counters first, then inspect the recorded state.
Firmware* Firmware::Current = nullptr;

// EFI_GUID has no ordering of its own, so maps key on its 16 raw bytes. The explicit size matters:
// a GUID may hold zero bytes, which would end a C string early.
std::string GuidKey(const EFI_GUID& Guid) {
  return std::string(reinterpret_cast<const char*>(&Guid), sizeof(Guid));
}

// Machine

static Machine* Self(VOID* Context) {
  return static_cast<Machine*>(Context);
}

static UINT64 MachineIoRead(VOID* Context, UINT16 Port, UINT8 Width) {
  Machine* M = Self(Context);
  // Only a 4-byte read of this port reaches the timer. Other reads return all ones and leave the
  // counters alone.
  if (Port != 0x1808 || Width != 4) {
    return ~0ULL;
  }
  M->TimerReads++;
  M->ReadsWithInterruptsOn += M->InterruptsEnabled ? 1 : 0;
  if (M->Stopped) {
    return 0xFFFFFFFF;
  }
  // The reading is taken before the counter moves, so the first read returns the starting value.
  // With ReadsPerTick at 3, reads 1 to 3 return the same count and read 4 the next.
  uint32_t Reading = M->Counter();
  if (M->TimerReads % M->ReadsPerTick == 0) {
    M->Ticks += M->TicksPerRead;
  }
  // Only the low byte of the product survives the shift: read 1 gives 0x9D in the top byte, read 2
  // gives 0x3A (from 0x13A). A caller that fails to mask to 24 bits sees the counter jump.
  uint32_t Junk = M->UpperJunk ? static_cast<uint32_t>(M->TimerReads * 0x9D) << 24 : 0;
  return Reading | Junk;
}
static VOID MachineIoWrite(VOID* Context, UINT16 Port, UINT8, UINT64 Value) {
  Self(Context)->PortWrites.emplace_back(Port, Value);
}
static UINTN MachineReadEflags(VOID* Context) {
  return Self(Context)->InterruptsEnabled ? EFLAGS_IF : 0;
}
static VOID MachineSetInterruptFlag(VOID* Context, BOOLEAN Enabled) {
  Self(Context)->InterruptsEnabled = Enabled != 0;
  (Enabled ? Self(Context)->EnableCalls : Self(Context)->DisableCalls)++;
}
static VOID MachinePause(VOID* Context) {
  Self(Context)->Pauses++;
}

// The table holds this object's address, so a Machine must stay where it was built for as long as
// it is attached.
Machine::Machine() {
  Table.Context = this;
  Table.IoRead = MachineIoRead;
  Table.IoWrite = MachineIoWrite;
  Table.ReadEflags = MachineReadEflags;
  Table.SetInterruptFlag = MachineSetInterruptFlag;
  Table.Pause = MachinePause;
  HostMachineAttach(&Table);
}
Machine::~Machine() {
  HostMachineAttach(nullptr);
}

// HOB list

HobList::HobList(bool WithHandoff) : Handoff(WithHandoff) {
  if (Handoff) {
    Raw(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  }
}

// Writes the length field as given, even when it is false, but stores at least the 8-byte header
// and the whole body. Raw(7, 4) therefore adds 8 bytes whose length field says 4. Header bytes 4
// to 7 stay zero.
HobList& HobList::Raw(uint16_t Type, uint16_t Length, const std::vector<uint8_t>& Body) {
  size_t Start = Bytes.size();
  Bytes.resize(Start + std::max<size_t>(Length, 8 + Body.size()));
  std::memcpy(&Bytes[Start], &Type, 2);
  std::memcpy(&Bytes[Start + 2], &Length, 2);
  std::copy(Body.begin(), Body.end(), Bytes.begin() + Start + 8);
  return *this;
}

HobList& HobList::Guid(const EFI_GUID& Name, const std::vector<uint8_t>& Data) {
  return GuidWithLength(Name, Data, 0);
}

HobList& HobList::GuidWithLength(const EFI_GUID& Name, const std::vector<uint8_t>& Data,
                                 int Delta) {
  std::vector<uint8_t> Body(sizeof(EFI_GUID));
  std::memcpy(Body.data(), &Name, sizeof(EFI_GUID));
  Body.insert(Body.end(), Data.begin(), Data.end());
  size_t Start = Bytes.size();
  size_t Contents = 8 + Body.size();
  // One data byte makes the contents 8 + 16 + 1 = 25 bytes. A Delta of 16 then writes 41 in the
  // length field, while the trim below still starts the next record at byte 25.
  uint16_t Length = static_cast<uint16_t>(Contents + Delta);
  Raw(EFI_HOB_TYPE_GUID_EXTENSION, Length, Body);
  // A short length cuts the contents off; a long one claims bytes the next records hold.
  Bytes.resize(Start + std::min<size_t>(Length, Contents));
  return *this;
}

// The base address fills the first 8 body bytes; the other 8 stay zero, giving the 24 bytes the
// length states.
HobList& HobList::Capsule(uint64_t BaseAddress) {
  std::vector<uint8_t> Body(16);
  std::memcpy(Body.data(), &BaseAddress, 8);
  return Raw(EFI_HOB_TYPE_UEFI_CAPSULE, 24, Body);
}

// The returned pointer and the stored end address point into the vector, so they hold only while
// this list lives and gains no more records.
void* HobList::Finish(bool End) {
  size_t EndOffset = Bytes.size();
  if (End) {
    Raw(EFI_HOB_TYPE_END_OF_HOB_LIST, 8);
  }
  if (Handoff) {
    // The offset was taken before the end record was added, so the hand-off HOB points at the
    // start of that record, not past it.
    uint64_t EndAddress = reinterpret_cast<uintptr_t>(Bytes.data()) + EndOffset;
    std::memcpy(&Bytes[offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList)], &EndAddress, 8);
  }
  return Bytes.data();
}

// Firmware services

static Firmware& F() {
  return *Firmware::Current;
}
// Event handles are positions in Events plus one, so no valid handle is null. A null handle wraps
// to a huge index, and at() throws.
static size_t EventIndex(EFI_EVENT Event) {
  return reinterpret_cast<uintptr_t>(Event) - 1;
}

static EFI_STATUS EFIAPI FakeAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID** Buffer) {
  if (F().FailAllocationsAfter == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Counts down only from a positive value: 2 lets two allocations through and fails the rest,
  // while the default of -1 never fails. Allocations counts successes only.
  if (F().FailAllocationsAfter > 0) {
    F().FailAllocationsAfter--;
  }
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  std::memset(*Buffer, 0xAF, Size); // pool is not zeroed
  F().Pool[*Buffer] = Size;
  F().Allocations++;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeFreePool(VOID* Buffer) {
  // Erasing first catches a second free or an unknown pointer before it can reach std::free.
  if (F().Pool.erase(Buffer) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(Buffer);
  return EFI_SUCCESS;
}

// The first instance installed for a GUID wins; a later one with the same GUID stays hidden.
static EFI_STATUS EFIAPI FakeLocateProtocol(const EFI_GUID* Protocol, VOID*, VOID** Interface) {
  for (auto& [Guid, Instance] : F().Protocols) {
    if (SameGuid(Guid, *Protocol)) {
      *Interface = Instance;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

static EFI_STATUS EFIAPI FakeLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID*, VOID*,
                                                UINTN* Count, EFI_HANDLE** Buffer) {
  *Count = 0;
  *Buffer = nullptr;
  return EFI_NOT_FOUND;
}

// Records the event without keeping its context, and the services here never run Notify. A test
// that wants the callback must call it itself.
static EFI_STATUS EFIAPI FakeCreateEventEx(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                                           const VOID*, const EFI_GUID* Group, EFI_EVENT* Out) {
  Event Record{Type, Tpl, Notify, std::nullopt, {}, 0, false};
  if (Group != nullptr) {
    Record.Group = *Group;
  }
  F().Events.push_back(Record);
  *Out = reinterpret_cast<EFI_EVENT>(F().Events.size());
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeCreateEvent(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                                         VOID* Context, EFI_EVENT* Event) {
  return FakeCreateEventEx(Type, Tpl, Notify, Context, nullptr, Event);
}

static EFI_STATUS EFIAPI FakeRegisterProtocolNotify(const EFI_GUID* Protocol, EFI_EVENT Event,
                                                    VOID** Registration) {
  // Only notes the GUID on the event; a protocol that is already installed causes no signal.
  F().Events.at(EventIndex(Event)).Protocols.push_back(*Protocol);
  *Registration = Event;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeSignalEvent(EFI_EVENT Event) {
  F().Events.at(EventIndex(Event)).Signals++;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeCloseEvent(EFI_EVENT Event) {
  // Closed events stay in the vector, because removing one would shift the handles of those after
  // it.
  F().Events.at(EventIndex(Event)).Closed = true;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeGetVariable(const CHAR16* Name, const EFI_GUID* Guid,
                                         UINT32* Attributes, UINTN* Size, VOID* Data) {
  F().GetVariableCalls++;
  // The count was raised just above, so the first call is 1 and a setting of 0 matches none.
  if (F().GetVariableCalls == F().FailGetVariableCall) {
    return EFI_DEVICE_ERROR;
  }
  auto Found = F().Variables.find({std::u16string(Name), GuidKey(*Guid)});
  if (Found == F().Variables.end()) {
    return EFI_NOT_FOUND;
  }
  const Variable& V = Found->second;
  // Supports the usual two-step read: a call with size 0 learns the needed size, and a second call
  // with a buffer gets the data. The short call writes neither data nor attributes.
  if (*Size < V.Data.size()) {
    *Size = V.Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = V.Data.size();
  std::memcpy(Data, V.Data.data(), V.Data.size());
  if (Attributes != nullptr) {
    *Attributes = V.Attributes;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeSetVariable(const CHAR16* Name, const EFI_GUID* Guid,
                                         UINT32 Attributes, UINTN Size, const VOID* Data) {
  F().SetVariableCalls.emplace_back(std::u16string(Name), Size);
  const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
  F().Variables[{std::u16string(Name), GuidKey(*Guid)}] = {{Bytes, Bytes + Size}, Attributes};
  return EFI_SUCCESS;
}

Firmware::Firmware() {
  Current = this;
  BootServices.AllocatePool = FakeAllocatePool;
  BootServices.FreePool = FakeFreePool;
  BootServices.LocateProtocol = FakeLocateProtocol;
  BootServices.LocateHandleBuffer = FakeLocateHandleBuffer;
  BootServices.CreateEvent = FakeCreateEvent;
  BootServices.CreateEventEx = FakeCreateEventEx;
  BootServices.RegisterProtocolNotify = FakeRegisterProtocolNotify;
  BootServices.SignalEvent = FakeSignalEvent;
  BootServices.CloseEvent = FakeCloseEvent;
  RuntimeServices.GetVariable = FakeGetVariable;
  RuntimeServices.SetVariable = FakeSetVariable;
  SystemTable.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  SystemTable.Hdr.Revision = EFI_2_00_SYSTEM_TABLE_REVISION;
  SystemTable.BootServices = &BootServices;
  SystemTable.RuntimeServices = &RuntimeServices;
  Configuration.reserve(8);
  Attach();
  // These globals outlive a single test, so both the constructor and the destructor clear them to
  // keep one test's state out of the next.
  mHobList = nullptr;
  mPcd = nullptr;
}

Firmware::~Firmware() {
  // Releases what the code under test left allocated. Tests that check for leaks must look at Pool
  // before this point.
  for (auto& [Buffer, Size] : Pool) {
    std::free(Buffer);
  }
  mHobList = nullptr;
  mPcd = nullptr;
  Current = nullptr;
}

// Must run after each change to Configuration: the table holds a plain count and pointer, which go
// stale when the vector grows.
void Firmware::Attach() {
  SystemTable.NumberOfTableEntries = Configuration.size();
  SystemTable.ConfigurationTable = Configuration.empty() ? nullptr : Configuration.data();
  StoreServicePointers(nullptr, &SystemTable);
}

void Firmware::InstallConfigurationTable(const EFI_GUID& Guid, void* Table) {
  Configuration.push_back({Guid, Table});
  Attach();
}

void Firmware::InstallProtocol(const EFI_GUID& Guid, void* Interface) {
  Protocols.emplace_back(Guid, Interface);
}

// Writes the map directly, so variables prepared by a test do not show up in SetVariableCalls.
void Firmware::SetVariable(const std::u16string& Name, const EFI_GUID& Guid,
                           std::vector<uint8_t> Data, UINT32 Attributes) {
  Variables[{Name, GuidKey(Guid)}] = {std::move(Data), Attributes};
}

// The returned pointers refer to elements of Events and may dangle once another event is created.
std::vector<const Event*> Firmware::EventsInGroup(const EFI_GUID& Group) const {
  std::vector<const Event*> Found;
  for (const Event& E : Events) {
    if (E.Group && SameGuid(*E.Group, Group)) {
      Found.push_back(&E);
    }
  }
  return Found;
}

std::vector<const Event*> Firmware::EventsOnProtocol(const EFI_GUID& Protocol) const {
  std::vector<const Event*> Found;
  for (const Event& E : Events) {
    for (const EFI_GUID& G : E.Protocols) {
      if (SameGuid(G, Protocol)) {
        // There is no break here, so an event registered twice for the protocol is listed twice.
        Found.push_back(&E);
      }
    }
  }
  return Found;
}

} // namespace fake
