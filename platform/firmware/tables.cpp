// The system, boot-services and runtime-services tables: every slot is an EFIAPI entry that
// applies the service rules (Core::Enter) and calls the active core; slots this firmware does not
// provide answer EFI_UNSUPPORTED and are recorded.
#include "platform/firmware/core.h"
#include "platform/firmware/pe_boundary.h"
#include "platform/text/efi_text.h"

#include <cstring>

namespace emu {
namespace {

// Turns calls that images make through the UEFI tables into calls on the active core. A call
// normally passes the PE32+ boundary wrapper, then an entry check that names the service, its kind
// and the highest TPL it may be called at, and then goes to the part of the core that does the
// work. Core::FillTables puts the entries into the three tables and leaves their checksums at
// zero, so Core::UpdateTableCrc has to follow it and any later change to a table. The entries
// reach the core through gActiveCore, which must be set before an image can call them.
Core& C() {
  return *gActiveCore;
}

// Leaves the enclosing function with the refusal's status, so it belongs first in the body, before
// any argument is read or output written. Kind is pasted after ServiceKind::, which is why callers
// write a bare Boot or Runtime.
#define DXE_ENTER(Kind, Name, MaxTpl)                                                              \
  if (const auto Refused = C().Enter(Name, ServiceKind::Kind, MaxTpl)) {                           \
    return *Refused;                                                                               \
  }
// For services without a return value: a refused call ends silently for the caller, so a refused
// CopyMem, for example, leaves its destination as it was.
#define DXE_ENTER_VOID(Kind, Name, MaxTpl)                                                         \
  if (C().Enter(Name, ServiceKind::Kind, MaxTpl)) {                                                \
    return;                                                                                        \
  }

// Fault rules aimed at an argument: the variable name or protocol GUID of the call about to
// enter, worked out only when a rule asks for it.
void AimAtName(std::string_view Service, const CHAR16* Name) {
  if (Name == nullptr || !C().Options.Faults.WantsArgument(Service)) {
    return;
  }
  std::u16string Text;
  for (size_t I = 0; I < 512 && Name[I] != 0; I++) {
    Text.push_back(static_cast<char16_t>(Name[I]));
  }
  C().Options.Faults.AimNext(Service, {}, Utf8(Text));
}
void AimAtGuid(std::string_view Service, const EFI_GUID* Guid) {
  if (Guid != nullptr && C().Options.Faults.WantsArgument(Service)) {
    C().Options.Faults.AimNext(Service, {}, GuidText(*Guid));
  }
}

// The usual reflected CRC-32, with the register inverted at the start and at the end. The nine
// ASCII digits 123456789 give 0xCBF43926, and a size of 0 gives 0.
uint32_t Crc32(const void* Data, size_t Size) {
  // Built by the first call and kept; initialization of a function-local static is also
  // thread-safe.
  static const auto Table = [] {
    std::array<uint32_t, 256> Entries{};
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t Value = I;
      for (int Bit = 0; Bit < 8; ++Bit) {
        // Works from the lowest bit up. Entry 128 is shifted seven times down to 1, and the eighth
        // step then leaves exactly 0xEDB88320.
        Value = (Value & 1) != 0 ? (Value >> 1) ^ 0xEDB88320u : Value >> 1;
      }
      Entries[I] = Value;
    }
    return Entries;
  }();
  uint32_t Crc = 0xFFFFFFFFu;
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  for (size_t I = 0; I < Size; ++I) {
    // The low byte of the register, combined with the next data byte, picks the entry, which
    // replaces eight single-bit steps.
    Crc = Table[(Crc ^ Bytes[I]) & 0xFF] ^ (Crc >> 8);
  }
  return Crc ^ 0xFFFFFFFFu;
}

// --- boot services
bool OnOtherProcessor() {
  // The boot processor is known by its host thread. BootThread must therefore hold the id of the
  // thread that runs the images, or their own calls would be taken for foreign ones.
  if (std::this_thread::get_id() == C().BootThread) {
    return false;
  }
  // Several threads may get here at once, so the counter is atomic. Relaxed order is enough
  // because no other data is published through it.
  C().ForeignCalls.fetch_add(1, std::memory_order_relaxed);
  return true;
}

EFI_TPL EFIAPI BsRaiseTpl(EFI_TPL NewTpl) {
  if (OnOtherProcessor()) {
    return TPL_HIGH_LEVEL;
  }
  if (C().Runtime.BootServicesEnded()) {
    C().Breach("RaiseTPL", "boot service called after ExitBootServices");
    return C().Events.Current();
  }
  return C().Events.RaiseTpl(NewTpl);
}
VOID EFIAPI BsRestoreTpl(EFI_TPL OldTpl) {
  if (OnOtherProcessor()) {
    return;
  }
  if (C().Runtime.BootServicesEnded()) {
    C().Breach("RestoreTPL", "boot service called after ExitBootServices");
    return;
  }
  C().Events.RestoreTpl(OldTpl);
}
EFI_STATUS EFIAPI BsAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                  EFI_PHYSICAL_ADDRESS* Memory) {
  DXE_ENTER(Boot, "AllocatePages", TPL_NOTIFY);
  return C().Memory.AllocatePages(Type, MemoryType, Pages, Memory);
}
EFI_STATUS EFIAPI BsFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  DXE_ENTER(Boot, "FreePages", TPL_NOTIFY);
  return C().Memory.FreePages(Memory, Pages);
}
EFI_STATUS EFIAPI BsGetMemoryMap(UINTN*, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN*, UINT32*) {
  DXE_ENTER(Boot, "GetMemoryMap", TPL_HIGH_LEVEL);
  return C().Unsupported("GetMemoryMap");
}
EFI_STATUS EFIAPI BsAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID** Buffer) {
  DXE_ENTER(Boot, "AllocatePool", TPL_NOTIFY);
  return C().Memory.AllocatePool(Type, Size, Buffer);
}
EFI_STATUS EFIAPI BsFreePool(VOID* Buffer) {
  DXE_ENTER(Boot, "FreePool", TPL_NOTIFY);
  return C().Memory.FreePool(Buffer);
}
EFI_STATUS EFIAPI BsCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                                VOID* Context, EFI_EVENT* Event) {
  DXE_ENTER(Boot, "CreateEvent", TPL_NOTIFY);
  return C().Events.CreateEvent(Type, NotifyTpl, Notify, Context, nullptr, Event);
}
EFI_STATUS EFIAPI BsSetTimer(EFI_EVENT, EFI_TIMER_DELAY, UINT64) {
  DXE_ENTER(Boot, "SetTimer", TPL_HIGH_LEVEL);
  return C().Unsupported("SetTimer");
}
EFI_STATUS EFIAPI BsWaitForEvent(UINTN Count, EFI_EVENT* Events, UINTN* Index) {
  DXE_ENTER(Boot, "WaitForEvent", TPL_APPLICATION);
  return C().Events.WaitForEvent(Count, Events, Index);
}
EFI_STATUS EFIAPI BsSignalEvent(EFI_EVENT Event) {
  DXE_ENTER(Boot, "SignalEvent", TPL_HIGH_LEVEL);
  return C().Events.SignalEvent(Event);
}
EFI_STATUS EFIAPI BsCloseEvent(EFI_EVENT Event) {
  DXE_ENTER(Boot, "CloseEvent", TPL_NOTIFY);
  return C().Events.CloseEvent(Event);
}
EFI_STATUS EFIAPI BsCheckEvent(EFI_EVENT Event) {
  DXE_ENTER(Boot, "CheckEvent", TPL_NOTIFY);
  return C().Events.CheckEvent(Event);
}
EFI_STATUS EFIAPI BsInstallProtocolInterface(EFI_HANDLE* Handle, const EFI_GUID* Protocol,
                                             EFI_INTERFACE_TYPE Type, VOID* Interface) {
  DXE_ENTER(Boot, "InstallProtocolInterface", TPL_NOTIFY);
  if (Type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  return C().Protocols.InstallProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI BsReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                               VOID* Old, VOID* New) {
  DXE_ENTER(Boot, "ReinstallProtocolInterface", TPL_NOTIFY);
  return C().Protocols.ReinstallProtocol(Handle, Protocol, Old, New);
}
EFI_STATUS EFIAPI BsUninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                               VOID* Interface) {
  DXE_ENTER(Boot, "UninstallProtocolInterface", TPL_NOTIFY);
  return C().Protocols.UninstallProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI BsHandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, VOID** Interface) {
  AimAtGuid("HandleProtocol", Protocol);
  DXE_ENTER(Boot, "HandleProtocol", TPL_NOTIFY);
  return C().Protocols.HandleProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI BsRegisterProtocolNotify(const EFI_GUID* Protocol, EFI_EVENT Event,
                                           VOID** Registration) {
  DXE_ENTER(Boot, "RegisterProtocolNotify", TPL_NOTIFY);
  return C().Protocols.RegisterProtocolNotify(Protocol, Event, Registration);
}
EFI_STATUS EFIAPI BsLocateHandle(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID* Protocol, VOID* Key,
                                 UINTN* BufferSize, EFI_HANDLE* Buffer) {
  DXE_ENTER(Boot, "LocateHandle", TPL_NOTIFY);
  return C().Protocols.LocateHandle(Search, Protocol, Key, BufferSize, Buffer);
}
EFI_STATUS EFIAPI BsLocateDevicePath(const EFI_GUID* Protocol, EFI_DEVICE_PATH_PROTOCOL** Path,
                                     EFI_HANDLE* Device) {
  DXE_ENTER(Boot, "LocateDevicePath", TPL_NOTIFY);
  return C().Protocols.LocateDevicePath(Protocol, Path, Device);
}
EFI_STATUS EFIAPI BsInstallConfigurationTable(const EFI_GUID* Guid, VOID* Table) {
  DXE_ENTER(Boot, "InstallConfigurationTable", TPL_NOTIFY);
  return C().Configuration.Install(Guid, Table);
}
EFI_STATUS EFIAPI BsLoadImage(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL* Path,
                              VOID* Source, UINTN Size, EFI_HANDLE* Image) {
  DXE_ENTER(Boot, "LoadImage", TPL_APPLICATION);
  return C().Images.LoadImage(BootPolicy, Parent, Path, Source, Size, Image);
}
EFI_STATUS EFIAPI BsStartImage(EFI_HANDLE Image, UINTN* ExitDataSize, CHAR16** ExitData) {
  DXE_ENTER(Boot, "StartImage", TPL_APPLICATION);
  if (ExitDataSize != nullptr) {
    *ExitDataSize = 0;
  }
  if (ExitData != nullptr) {
    *ExitData = nullptr;
  }
  return C().Images.StartImage(Image, nullptr);
}
EFI_STATUS EFIAPI BsExit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16*) {
  DXE_ENTER(Boot, "Exit", TPL_CALLBACK);
  return C().Unsupported("Exit");
}
EFI_STATUS EFIAPI BsUnloadImage(EFI_HANDLE Image) {
  DXE_ENTER(Boot, "UnloadImage", TPL_CALLBACK);
  return C().Images.UnloadImage(Image);
}
EFI_STATUS EFIAPI BsExitBootServices(EFI_HANDLE, UINTN) {
  DXE_ENTER(Boot, "ExitBootServices", TPL_APPLICATION);
  C().Breach("ExitBootServices", "called by a driver; the platform's loader owns this call");
  return EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI BsGetNextMonotonicCount(UINT64* Count) {
  DXE_ENTER(Boot, "GetNextMonotonicCount", TPL_HIGH_LEVEL);
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = C().Runtime.NextMonotonicCount();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BsStall(UINTN Microseconds) {
  DXE_ENTER(Boot, "Stall", TPL_HIGH_LEVEL);
  C().Clock.AdvanceMicroseconds(Microseconds);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BsSetWatchdogTimer(UINTN, UINT64 Code, UINTN DataSize, CHAR16* Data) {
  DXE_ENTER(Boot, "SetWatchdogTimer", TPL_CALLBACK);
  if (Code <= 0xFFFF && Code != 0) {
    return EFI_INVALID_PARAMETER; // codes up to 0xFFFF are the firmware's own
  }
  if (DataSize != 0 && Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS; // accepted; virtual time never lets it expire within a boot's budget
}
EFI_STATUS EFIAPI BsConnectController(EFI_HANDLE, EFI_HANDLE*, EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN) {
  DXE_ENTER(Boot, "ConnectController", TPL_CALLBACK);
  return C().Unsupported("ConnectController");
}
EFI_STATUS EFIAPI BsDisconnectController(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) {
  DXE_ENTER(Boot, "DisconnectController", TPL_CALLBACK);
  return C().Unsupported("DisconnectController");
}
EFI_STATUS EFIAPI BsOpenProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, VOID** Interface,
                                 EFI_HANDLE Agent, EFI_HANDLE Controller, UINT32 Attributes) {
  DXE_ENTER(Boot, "OpenProtocol", TPL_NOTIFY);
  return C().Protocols.OpenProtocol(Handle, Protocol, Interface, Agent, Controller, Attributes);
}
EFI_STATUS EFIAPI BsCloseProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, EFI_HANDLE Agent,
                                  EFI_HANDLE Controller) {
  DXE_ENTER(Boot, "CloseProtocol", TPL_NOTIFY);
  return C().Protocols.CloseProtocol(Handle, Protocol, Agent, Controller);
}
EFI_STATUS EFIAPI BsOpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** Entries,
                                            UINTN* Count) {
  DXE_ENTER(Boot, "OpenProtocolInformation", TPL_NOTIFY);
  return C().Protocols.OpenProtocolInformation(Handle, Protocol, Entries, Count);
}
EFI_STATUS EFIAPI BsProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID*** Buffer, UINTN* Count) {
  DXE_ENTER(Boot, "ProtocolsPerHandle", TPL_NOTIFY);
  return C().Protocols.ProtocolsPerHandle(Handle, Buffer, Count);
}
EFI_STATUS EFIAPI BsLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID* Protocol,
                                       VOID* Key, UINTN* Count, EFI_HANDLE** Buffer) {
  AimAtGuid("LocateHandleBuffer", Protocol);
  DXE_ENTER(Boot, "LocateHandleBuffer", TPL_NOTIFY);
  return C().Protocols.LocateHandleBuffer(Search, Protocol, Key, Count, Buffer);
}
EFI_STATUS EFIAPI BsLocateProtocol(const EFI_GUID* Protocol, VOID* Registration, VOID** Interface) {
  AimAtGuid("LocateProtocol", Protocol);
  DXE_ENTER(Boot, "LocateProtocol", TPL_NOTIFY);
  return C().Protocols.LocateProtocol(Protocol, Registration, Interface);
}

// Reads (GUID, interface) pairs up to the null GUID; none for a list without an end in sight.
std::optional<std::vector<std::pair<const EFI_GUID*, VOID*>>>
ReadPairs(__builtin_ms_va_list& Args) {
  // Bounds the walk over the argument list. At most 255 pairs can be read, since the terminator
  // must be met while fewer than 256 are stored.
  constexpr size_t Limit = 256;
  std::vector<std::pair<const EFI_GUID*, VOID*>> Pairs;
  while (Pairs.size() < Limit) {
    // The list uses the Microsoft x64 convention of UEFI callers, so it needs the ms_va_list type
    // and cannot be read through a plain va_list on a System V host.
    const auto* Guid = __builtin_va_arg(Args, const EFI_GUID*);
    if (Guid == nullptr) {
      // An empty list gives an empty vector, which is a valid result and differs from the nullopt
      // for a list that is too long.
      return Pairs;
    }
    // Read only after a GUID that is not null, because the terminator stands alone with no
    // interface behind it.
    VOID* Interface = __builtin_va_arg(Args, VOID*);
    Pairs.emplace_back(Guid, Interface);
  }
  return std::nullopt;
}

EFI_STATUS InstallMultiple(EFI_HANDLE* Handle,
                           const std::vector<std::pair<const EFI_GUID*, VOID*>>& Pairs) {
  Core& Self = C();
  // A device path already present on another handle means the device is already there.
  for (const auto& [Guid, Interface] : Pairs) {
    if (SameGuid(*Guid, EFI_DEVICE_PATH_PROTOCOL_GUID)) {
      // A local copy, because LocateDevicePath moves the pointer forward past the part it matched;
      // the pair must keep the start of the path for the install below.
      auto* Path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(Interface);
      EFI_HANDLE Device = nullptr;
      // A match alone is not enough, since a parent device matches as a prefix. If only the parent
      // of a new USB node is installed, Path stops at that node and the install goes on; only a
      // path used up to its end node is a duplicate.
      if (Path != nullptr &&
          Self.Protocols.LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &Path, &Device) ==
              EFI_SUCCESS &&
          Path->Type == END_DEVICE_PATH_TYPE) {
        return EFI_ALREADY_STARTED;
      }
    }
  }
  // Kept for the rollback: installing on a null handle creates one and writes it to the caller's
  // variable.
  const EFI_HANDLE Original = *Handle;
  // Holds back notifications at TPL_NOTIFY and below until all pairs are in place. Without it, a
  // notification for the first protocol could run and find the handle half filled. The entry check
  // admits callers up to TPL_NOTIFY, so this never lowers the level.
  const EFI_TPL Old = Self.Events.RaiseTpl(TPL_NOTIFY);
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Installed = 0;
  for (; Installed < Pairs.size(); ++Installed) {
    Status =
        Self.Protocols.InstallProtocol(Handle, Pairs[Installed].first, Pairs[Installed].second);
    // Leaves Installed at the index of the pair that failed, which is also the number of pairs
    // that went in before it.
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // Undoes the installs in reverse order and skips the failed pair. If the third pair fails,
    // Installed is 2, and indexes 1 and 0 are removed.
    while (Installed-- > 0) {
      Self.Protocols.UninstallProtocol(*Handle, Pairs[Installed].first, Pairs[Installed].second);
    }
    *Handle = Original;
  }
  // Reached on success and on failure alike; the notifications held back are free to run from
  // here.
  Self.Events.RestoreTpl(Old);
  return Status;
}

using ProtocolPairs = std::optional<std::vector<std::pair<const EFI_GUID*, VOID*>>>;

// Separate from the variadic entry because the macro's early return has to happen inside the
// function that CatchForPeCaller runs. The pairs are read by then, but they are not used if the
// entry is refused.
EFI_STATUS InstallMultipleEntered(EFI_HANDLE* Handle, const ProtocolPairs& Pairs) {
  DXE_ENTER(Boot, "InstallMultipleProtocolInterfaces", TPL_NOTIFY);
  // Pairs has no value when ReadPairs met no terminator within its limit. Handle is tested here
  // because InstallMultiple dereferences it without a check.
  if (Handle == nullptr || !Pairs) {
    return EFI_INVALID_PARAMETER;
  }
  return InstallMultiple(Handle, *Pairs);
}

EFI_STATUS UninstallMultipleEntered(EFI_HANDLE Handle, const ProtocolPairs& Pairs) {
  DXE_ENTER(Boot, "UninstallMultipleProtocolInterfaces", TPL_NOTIFY);
  if (!Pairs) {
    return EFI_INVALID_PARAMETER;
  }
  // All or nothing: every pair must be there and free to go before any goes.
  for (const auto& [Guid, Interface] : *Pairs) {
    const InterfaceEntry* Entry = C().Protocols.FindInterface(Handle, *Guid);
    // The GUID alone does not identify what to remove: the caller must also name the interface
    // pointer that is installed now, so a stale pointer is refused.
    if (Entry == nullptr || Entry->Interface != Interface) {
      return EFI_INVALID_PARAMETER;
    }
    for (const auto& Open : Entry->Opens) {
      // Opens of other kinds, such as a plain get, do not stand in the way.
      if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  for (const auto& [Guid, Interface] : *Pairs) {
    C().Protocols.UninstallProtocol(Handle, Guid, Interface);
  }
  return EFI_SUCCESS;
}

// The variadic slots read their pairs and keep the PE32+ boundary themselves (a template
// cannot forward a variable argument list).
EFI_STATUS EFIAPI BsInstallMultipleProtocolInterfaces(EFI_HANDLE* Handle, ...) {
  // Has to be taken in the entry itself: the builtin gives the return address of the function it
  // is written in, so within the lambda it would no longer name the image's call.
  const void* const Caller = __builtin_return_address(0);
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  const ProtocolPairs Pairs = ReadPairs(Args);
  // The argument list is finished before the service runs; from here on only the copied pairs are
  // used.
  __builtin_ms_va_end(Args);
  return CatchForPeCaller<EFI_STATUS>(Caller,
                                      [&] { return InstallMultipleEntered(Handle, Pairs); });
}

EFI_STATUS EFIAPI BsUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  // Taken here for the same reason as in the install entry. The handle is passed by value, so the
  // caller's variable cannot be updated by this service.
  const void* const Caller = __builtin_return_address(0);
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  const ProtocolPairs Pairs = ReadPairs(Args);
  __builtin_ms_va_end(Args);
  return CatchForPeCaller<EFI_STATUS>(Caller,
                                      [&] { return UninstallMultipleEntered(Handle, Pairs); });
}
EFI_STATUS EFIAPI BsCalculateCrc32(const VOID* Data, UINTN Size, UINT32* Crc) {
  DXE_ENTER(Boot, "CalculateCrc32", TPL_HIGH_LEVEL);
  // Crc32 itself would return 0 for an empty range; the service treats it as an error and leaves
  // the output unwritten.
  if (Data == nullptr || Size == 0 || Crc == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc = Crc32(Data, Size);
  return EFI_SUCCESS;
}
VOID EFIAPI BsCopyMem(VOID* Destination, const VOID* Source, UINTN Length) {
  DXE_ENTER_VOID(Boot, "CopyMem", TPL_HIGH_LEVEL);
  // Even with a length of 0, memmove may not be given null pointers, so the empty case is skipped.
  if (Length != 0) {
    // The service allows its two ranges to overlap, which memcpy would not.
    std::memmove(Destination, Source, Length);
  }
}
VOID EFIAPI BsSetMem(VOID* Buffer, UINTN Size, UINT8 Value) {
  DXE_ENTER_VOID(Boot, "SetMem", TPL_HIGH_LEVEL);
  if (Size != 0) {
    // The service takes the size before the value and memset the other way round; swapped, both
    // would still compile.
    std::memset(Buffer, Value, Size);
  }
}
EFI_STATUS EFIAPI BsCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                                  const VOID* Context, const EFI_GUID* Group, EFI_EVENT* Event) {
  DXE_ENTER(Boot, "CreateEventEx", TPL_NOTIFY);
  // These two event types already stand for a group of their own, so naming a second one
  // contradicts the type.
  if (Group != nullptr &&
      (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return EFI_INVALID_PARAMETER;
  }
  // The const is cast away only to fit the shared CreateEvent, whose context parameter is not
  // const.
  return C().Events.CreateEvent(Type, NotifyTpl, Notify, const_cast<VOID*>(Context), Group, Event);
}

// --- runtime services
EFI_STATUS EFIAPI RtGetTime(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities) {
  DXE_ENTER(Runtime, "GetTime", TPL_CALLBACK);
  return C().Runtime.GetTime(Time, Capabilities);
}
EFI_STATUS EFIAPI RtSetTime(EFI_TIME* Time) {
  DXE_ENTER(Runtime, "SetTime", TPL_CALLBACK);
  return C().Runtime.SetTime(Time);
}
EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN*, BOOLEAN*, EFI_TIME*) {
  DXE_ENTER(Runtime, "GetWakeupTime", TPL_CALLBACK);
  return C().Unsupported("GetWakeupTime");
}
EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN, EFI_TIME*) {
  DXE_ENTER(Runtime, "SetWakeupTime", TPL_CALLBACK);
  return C().Unsupported("SetWakeupTime");
}
EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*) {
  DXE_ENTER(Runtime, "SetVirtualAddressMap", TPL_HIGH_LEVEL);
  return C().Runtime.SetVirtualAddressMapCall();
}
EFI_STATUS EFIAPI RtConvertPointer(UINTN Disposition, VOID** Address) {
  DXE_ENTER(Runtime, "ConvertPointer", TPL_HIGH_LEVEL);
  return C().Runtime.ConvertPointer(Disposition, Address);
}
EFI_STATUS EFIAPI RtGetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes,
                                UINTN* DataSize, VOID* Data) {
  AimAtName("GetVariable", Name);
  DXE_ENTER(Runtime, "GetVariable", TPL_CALLBACK);
  return C().Variables.GetVariable(Name, Guid, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI RtGetNextVariableName(UINTN* NameSize, CHAR16* Name, EFI_GUID* Guid) {
  DXE_ENTER(Runtime, "GetNextVariableName", TPL_CALLBACK);
  return C().Variables.GetNextVariableName(NameSize, Name, Guid);
}
EFI_STATUS EFIAPI RtSetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                                UINTN DataSize, const VOID* Data) {
  AimAtName("SetVariable", Name);
  if (const auto Refused = C().Enter("SetVariable", ServiceKind::Runtime, TPL_CALLBACK)) {
    if (*Refused != EFI_ABORTED) { // not once the boot has ended
      C().Variables.NoteRefused(Name, Guid, Attributes, DataSize, *Refused);
    }
    return *Refused;
  }
  return C().Variables.SetVariable(Name, Guid, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32* High) {
  DXE_ENTER(Runtime, "GetNextHighMonotonicCount", TPL_HIGH_LEVEL);
  if (High == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *High = C().Runtime.NextHighMonotonicCount();
  return EFI_SUCCESS;
}
VOID EFIAPI RtResetSystem(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize,
                          const VOID* Data) {
  DXE_ENTER_VOID(Runtime, "ResetSystem", TPL_HIGH_LEVEL);
  C().Runtime.ResetSystem(Type, Status, DataSize, Data);
}
EFI_STATUS EFIAPI RtUpdateCapsule(EFI_CAPSULE_HEADER** Headers, UINTN Count,
                                  EFI_PHYSICAL_ADDRESS ScatterGatherList) {
  DXE_ENTER(Runtime, "UpdateCapsule", TPL_CALLBACK);
  return C().Runtime.UpdateCapsule(Headers, Count, ScatterGatherList);
}
EFI_STATUS EFIAPI RtQueryCapsuleCapabilities(EFI_CAPSULE_HEADER** Headers, UINTN Count,
                                             UINT64* MaximumCapsuleSize,
                                             EFI_RESET_TYPE* ResetType) {
  DXE_ENTER(Runtime, "QueryCapsuleCapabilities", TPL_CALLBACK);
  return C().Runtime.QueryCapsuleCapabilities(Headers, Count, MaximumCapsuleSize, ResetType);
}
EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64* MaximumStorage, UINT64* Remaining,
                                      UINT64* MaximumSize) {
  DXE_ENTER(Runtime, "QueryVariableInfo", TPL_CALLBACK);
  return C().Variables.QueryVariableInfo(Attributes, MaximumStorage, Remaining, MaximumSize);
}

// The reserved slot: a driver that calls it gets a refusal rather than a jump to null.
EFI_STATUS EFIAPI BsReserved() {
  return C().Unsupported("Reserved");
}

} // namespace

// Each slot through the PE32+ boundary (pe_boundary.h); the two variadic slots keep it inside.
template <auto Function>
static auto Slot() {
  // Function is a template argument, so each service gets a wrapper of its own, and the slot needs
  // no data beside the function pointer.
  return &PeBoundary<Function>::Call;
}

void Core::FillTables() {
  EFI_BOOT_SERVICES& B = BootServices;
  // The first 0 is the checksum, which is filled in later by UpdateTableCrc. The size covers the
  // whole table and not just the header, and so decides how much is checksummed.
  B.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, Options.SystemTableRevision, sizeof(EFI_BOOT_SERVICES), 0,
           0};
  B.RaiseTPL = Slot<BsRaiseTpl>();
  B.RestoreTPL = Slot<BsRestoreTpl>();
  B.AllocatePages = Slot<BsAllocatePages>();
  B.FreePages = Slot<BsFreePages>();
  B.GetMemoryMap = Slot<BsGetMemoryMap>();
  B.AllocatePool = Slot<BsAllocatePool>();
  B.FreePool = Slot<BsFreePool>();
  B.CreateEvent = Slot<BsCreateEvent>();
  B.SetTimer = Slot<BsSetTimer>();
  B.WaitForEvent = Slot<BsWaitForEvent>();
  B.SignalEvent = Slot<BsSignalEvent>();
  B.CloseEvent = Slot<BsCloseEvent>();
  B.CheckEvent = Slot<BsCheckEvent>();
  B.InstallProtocolInterface = Slot<BsInstallProtocolInterface>();
  B.ReinstallProtocolInterface = Slot<BsReinstallProtocolInterface>();
  B.UninstallProtocolInterface = Slot<BsUninstallProtocolInterface>();
  B.HandleProtocol = Slot<BsHandleProtocol>();
  // The slot is declared as a data pointer, hence the cast. This entry goes in without Slot and
  // also makes no entry check.
  B.Reserved = reinterpret_cast<VOID*>(BsReserved);
  B.RegisterProtocolNotify = Slot<BsRegisterProtocolNotify>();
  B.LocateHandle = Slot<BsLocateHandle>();
  B.LocateDevicePath = Slot<BsLocateDevicePath>();
  B.InstallConfigurationTable = Slot<BsInstallConfigurationTable>();
  B.LoadImage = Slot<BsLoadImage>();
  B.StartImage = Slot<BsStartImage>();
  B.Exit = Slot<BsExit>();
  B.UnloadImage = Slot<BsUnloadImage>();
  B.ExitBootServices = Slot<BsExitBootServices>();
  B.GetNextMonotonicCount = Slot<BsGetNextMonotonicCount>();
  B.Stall = Slot<BsStall>();
  B.SetWatchdogTimer = Slot<BsSetWatchdogTimer>();
  B.ConnectController = Slot<BsConnectController>();
  B.DisconnectController = Slot<BsDisconnectController>();
  B.OpenProtocol = Slot<BsOpenProtocol>();
  B.CloseProtocol = Slot<BsCloseProtocol>();
  B.OpenProtocolInformation = Slot<BsOpenProtocolInformation>();
  B.ProtocolsPerHandle = Slot<BsProtocolsPerHandle>();
  B.LocateHandleBuffer = Slot<BsLocateHandleBuffer>();
  B.LocateProtocol = Slot<BsLocateProtocol>();
  // Stored directly, because these two already call CatchForPeCaller in their own bodies.
  B.InstallMultipleProtocolInterfaces = BsInstallMultipleProtocolInterfaces;
  B.UninstallMultipleProtocolInterfaces = BsUninstallMultipleProtocolInterfaces;
  B.CalculateCrc32 = Slot<BsCalculateCrc32>();
  B.CopyMem = Slot<BsCopyMem>();
  B.SetMem = Slot<BsSetMem>();
  B.CreateEventEx = Slot<BsCreateEventEx>();

  EFI_RUNTIME_SERVICES& R = RuntimeServices;
  R.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, Options.SystemTableRevision,
           sizeof(EFI_RUNTIME_SERVICES), 0, 0};
  R.GetTime = Slot<RtGetTime>();
  R.SetTime = Slot<RtSetTime>();
  R.GetWakeupTime = Slot<RtGetWakeupTime>();
  R.SetWakeupTime = Slot<RtSetWakeupTime>();
  R.SetVirtualAddressMap = Slot<RtSetVirtualAddressMap>();
  R.ConvertPointer = Slot<RtConvertPointer>();
  R.GetVariable = Slot<RtGetVariable>();
  R.GetNextVariableName = Slot<RtGetNextVariableName>();
  R.SetVariable = Slot<RtSetVariable>();
  R.GetNextHighMonotonicCount = Slot<RtGetNextHighMonotonicCount>();
  R.ResetSystem = Slot<RtResetSystem>();
  R.UpdateCapsule = Slot<RtUpdateCapsule>();
  R.QueryCapsuleCapabilities = Slot<RtQueryCapsuleCapabilities>();
  R.QueryVariableInfo = Slot<RtQueryVariableInfo>();

  EFI_SYSTEM_TABLE& S = SystemTable;
  S.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, Options.SystemTableRevision, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  // The table points into Vendor and does not own a copy, so the string must not be changed or
  // reallocated while the table is in use.
  S.FirmwareVendor = Vendor.data();
  S.FirmwareRevision = Options.FirmwareRevision;
  // Both pointers refer to members of this core, so the core has to stay at its address for as
  // long as an image can see the system table.
  S.RuntimeServices = &RuntimeServices;
  S.BootServices = &BootServices;
}

void Core::UpdateTableCrc() {
  // The boot-services table is reached as a member here and not through the system table, so this
  // still works after ExitBootServices has cleared that pointer.
  for (EFI_TABLE_HEADER* Header : {&SystemTable.Hdr, &BootServices.Hdr, &RuntimeServices.Hdr}) {
    // The checksum field lies within the range being summed and counts as zero; a leftover value
    // would change the result on every update.
    Header->CRC32 = 0;
    Header->CRC32 = Crc32(Header, Header->HeaderSize);
  }
}

} // namespace emu
