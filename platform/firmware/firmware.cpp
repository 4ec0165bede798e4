// The platform's view of the firmware core: each call that may run driver code is guarded, so a
// reset inside it ends the boot here.
#include "platform/firmware/firmware.h"

#include "platform/firmware/core.h"

#include <algorithm>

namespace emu {

Firmware::Firmware(FirmwareOptions Options) : mCore(std::make_unique<Core>(std::move(Options))) {}
// Defaulted here and not in the header, because the unique_ptr needs the complete Core type to
// destroy it.
Firmware::~Firmware() = default;

EFI_SYSTEM_TABLE* Firmware::SystemTable() {
  return &mCore->SystemTable;
}
EFI_BOOT_SERVICES* Firmware::BootServices() {
  return &mCore->BootServices;
}
const std::vector<std::vector<uint8_t>>& Firmware::PersistedCapsules() const {
  return mCore->Runtime.PersistedCapsules();
}

EFI_RUNTIME_SERVICES* Firmware::RuntimeServices() {
  return &mCore->RuntimeServices;
}
VirtualClock& Firmware::Clock() {
  return mCore->Clock;
}
Trace& Firmware::Log() {
  return mCore->Log;
}
// The live plan and not a copy: rules added through it during the boot apply to the calls that
// follow.
FaultPlan& Firmware::Faults() {
  return mCore->Options.Faults;
}

bool Firmware::BootEnded() const {
  return mCore->ResetDone.has_value();
}
const std::optional<ResetRecord>& Firmware::Reset() const {
  return mCore->ResetDone;
}
bool Firmware::Run(const std::function<void()>& Step) {
  return mCore->Guard(Step);
}
EFI_TPL Firmware::CurrentTpl() const {
  return mCore->Events.Current();
}

std::optional<EFI_STATUS> Firmware::ServiceFault(std::string_view Service) {
  return mCore->ApplyFault(Service);
}

// Tpl 0 means the call runs at the TPL already in force. The whole sequence sits inside Guard, so
// a reset in the driver function skips the trace record and the TPL restore along with the rest of
// the call.
bool Firmware::CallIntoImage(const void* Function, const std::function<void()>& Call, EFI_TPL Tpl) {
  Core& Self = *mCore;
  return Self.Guard([&] {
    const LoadedImage* Image = Self.Images.ImageAt(Function);
    // Code that belongs to no loaded image is attributed to "platform", while the callback part
    // still gets the best name CodeName can find.
    TraceOrigin Origin{Image != nullptr ? Image->Info.Name : "platform",
                       Self.Images.CodeName(Function), 0};
    const EFI_TPL Old = Tpl != 0 ? Self.Events.RaiseTpl(Tpl) : Self.Events.Current();
    // Read after the TPL is raised and before the frame runs, so the duration covers the frame
    // alone.
    const uint64_t Start = Self.Clock.Nanoseconds();
    Self.RunFrame(Origin, Call);
    // Checked before the restore below, which would hide a function that came back at the wrong
    // level. The expected level is Tpl when one was given, otherwise the level found on entry.
    Self.Events.CheckNotifyTpl("call", Origin, Tpl != 0 ? Tpl : Old);
    TraceRecord Record;
    Record.Kind = TraceKind::CallbackRun;
    Record.Service = "call";
    Record.Detail = Origin.Callback;
    Record.Tpl = Self.Events.Current();
    Record.DurationNs = Self.Clock.Nanoseconds() - Start;
    TraceRecord& Kept = Self.Log.Add(std::move(Record));
    // The record is added after the call has finished, so its time is put back to the start and
    // its origin set to the function that ran.
    Kept.TimeNs = Start;
    Kept.Origin = Origin;
    if (Tpl != 0) {
      // Restored last, once the run is on record: dropping the level can let queued notifications
      // run, and their records then follow this one.
      Self.Events.RestoreTpl(Old);
    }
  });
}

// Takes no guard of its own, as it is meant for use inside a call that is already running; a reset
// in Body is left to the guard further out.
void Firmware::RunDriverCode(const void* Function, const std::function<void()>& Body) {
  std::string Name = mCore->Images.CodeName(Function);
  // The image name is what comes before the first ':' or '+' in the code name:
  // "BoardInitDxe:Notify" and "BoardInitDxe+0x1a0" both give "BoardInitDxe". A name with neither
  // is used whole.
  mCore->RunFrame({Name.substr(0, Name.find_first_of(":+")), Name, 0}, Body);
}

// Enters as a boot service, so a platform protocol member goes through the same entry path as the
// calls of the boot services table.
std::optional<EFI_STATUS> Firmware::EnterProtocolCall(std::string_view Service, EFI_TPL MaxTpl,
                                                      bool Counted) {
  return mCore->Enter(Service, ServiceKind::Boot, MaxTpl, Counted);
}

void Firmware::EndBoot(ResetRecord Record) {
  mCore->EndBoot(std::move(Record));
}

void Firmware::CheckHang(std::string_view Where) {
  mCore->CheckHang(Where);
}

// Runs a step that returns a status under the guard; EFI_ABORTED once the boot has ended.
template <typename Step>
static EFI_STATUS Guarded(Core& Self, Step&& Body) {
  // Stays EFI_ABORTED when the guard does not run the body or a reset unwinds it before it can
  // give a status.
  EFI_STATUS Status = EFI_ABORTED;
  Self.Guard([&] { Status = Body(); });
  // ResetDone is looked at again afterwards, so a body that did return a status still reports
  // EFI_ABORTED if the boot ended meanwhile.
  return Self.ResetDone ? EFI_ABORTED : Status;
}

EFI_STATUS Firmware::InstallProtocol(EFI_HANDLE* Handle, const EFI_GUID& Protocol,
                                     void* Interface) {
  return Guarded(*mCore,
                 [&] { return mCore->Protocols.InstallProtocol(Handle, &Protocol, Interface); });
}

EFI_STATUS Firmware::UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID& Protocol,
                                       void* Interface) {
  return Guarded(*mCore,
                 [&] { return mCore->Protocols.UninstallProtocol(Handle, &Protocol, Interface); });
}

EFI_STATUS Firmware::ReinstallProtocol(EFI_HANDLE Handle, const EFI_GUID& Protocol,
                                       void* OldInterface, void* NewInterface) {
  return Guarded(*mCore, [&] {
    return mCore->Protocols.ReinstallProtocol(Handle, &Protocol, OldInterface, NewInterface);
  });
}

void* Firmware::FindProtocol(const EFI_GUID& Protocol) const {
  // Goes straight to the database without the guard, since a lookup from the platform side starts
  // no driver code.
  return mCore->Protocols.FirstInterface(Protocol);
}

std::vector<void*> Firmware::FindProtocols(const EFI_GUID& Protocol) const {
  return mCore->Protocols.AllInterfaces(Protocol);
}

void Firmware::SignalEventGroup(const EFI_GUID& Group) {
  mCore->Guard([&] { mCore->Events.SignalGroup(Group); });
}

EFI_STATUS Firmware::LoadHostImage(const std::string& Path, EFI_HANDLE* ImageHandle) {
  // Refused before the guard is entered, so a null output gives EFI_INVALID_PARAMETER even after
  // the boot has ended.
  if (ImageHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Guarded(
      *mCore, [&] { return mCore->Images.LoadHostImage(Path, nullptr, 0, nullptr, ImageHandle); });
}

void Firmware::NameImage(std::span<const uint8_t> Bytes, std::string Name) {
  mCore->Images.NameImage(Bytes, std::move(Name));
}

EFI_STATUS Firmware::StartImage(EFI_HANDLE ImageHandle, EFI_STATUS* EntryStatus) {
  return Guarded(*mCore, [&] { return mCore->Images.StartImage(ImageHandle, EntryStatus); });
}

const std::vector<ImageInfo>& Firmware::Images() const {
  return mCore->Images.Infos();
}

void* Firmware::ImageSymbol(EFI_HANDLE ImageHandle, std::string_view Name) {
  const LoadedImage* Image = mCore->Images.Find(ImageHandle);
  if (Image == nullptr) {
    return nullptr;
  }
  const auto Offset = Image->Symbols.OffsetOf(Name);
  // The symbol table holds offsets from the load base, so the address is their sum: base
  // 0x7f0000000000 and offset 0x4010 give 0x7f0000004010. A missing symbol gives null, as an
  // unknown image handle does above.
  return Offset ? reinterpret_cast<void*>(Image->Base + *Offset) : nullptr;
}

void Firmware::AddExitBootServicesHook(std::function<void()> Hook) {
  mCore->Runtime.AddExitBootServicesHook(std::move(Hook));
}

EFI_STATUS Firmware::ExitBootServices() {
  return Guarded(*mCore, [&] { return mCore->Runtime.ExitBootServices(); });
}

bool Firmware::BootServicesExited() const {
  return mCore->Runtime.BootServicesEnded();
}

EFI_STATUS Firmware::SetVirtualAddressMap() {
  return Guarded(*mCore, [&] { return mCore->Runtime.SetVirtualAddressMap(); });
}

EFI_STATUS Firmware::SetVariable(std::u16string_view Name, const EFI_GUID& Guid,
                                 uint32_t Attributes, std::span<const uint8_t> Data) {
  // A string view need not end in a null character, but the variable service takes a C-style name,
  // so a terminated copy is made for the call.
  const std::u16string Terminated(Name);
  // Empty data is passed as size 0 with a null pointer. The status comes directly from the
  // variable service and is not turned into EFI_ABORTED after a reset.
  return mCore->Variables.SetVariable(Terminated.c_str(), &Guid, Attributes, Data.size(),
                                      Data.empty() ? nullptr : Data.data());
}

const Variable* Firmware::FindVariable(std::u16string_view Name, const EFI_GUID& Guid) const {
  return mCore->Variables.Lookup(Name, Guid);
}

VariableStore& Firmware::NonVolatileVariables() {
  return mCore->Variables.NonVolatile();
}
const VariableTable& Firmware::VolatileVariables() const {
  return mCore->Variables.Volatile();
}

EFI_STATUS Firmware::InstallConfigurationTable(const EFI_GUID& Guid, void* Table) {
  return mCore->Configuration.Install(&Guid, Table);
}

void* Firmware::FindConfigurationTable(const EFI_GUID& Guid) const {
  return mCore->Configuration.Find(Guid);
}

std::span<const uint8_t> Firmware::HobList() const {
  return mCore->Configuration.HobList();
}

const std::u16string& Firmware::ConsoleOutput() const {
  return mCore->Consoles.Output();
}
std::string Firmware::ConsoleText() const {
  // Converted afresh from the UTF-16 capture on each call, so the result is a snapshot that later
  // output does not change.
  return Utf8(mCore->Consoles.Output());
}

void Firmware::QueueKey(EFI_INPUT_KEY Key, uint64_t AtNs) {
  mCore->Consoles.QueueKey(Key, AtNs);
}

void Firmware::ConnectConsoleInput(bool Connected) {
  mCore->Consoles.ConnectInput(Connected);
}

// Address may point anywhere inside a block and not only at its start; the result describes the
// whole block and is a copy, so it stays usable after the block is freed.
std::optional<AllocationInfo> Firmware::AllocationAt(uintptr_t Address) const {
  const Block* Found = mCore->Memory.FindBlock(Address);
  if (Found == nullptr) {
    return std::nullopt;
  }
  return AllocationInfo{Found->Address, Found->Size, Found->Type, Found->Pages, Found->Origin};
}

std::vector<AllocationInfo> Firmware::LiveAllocations() const {
  return mCore->Memory.Live();
}

std::vector<TraceRecord> Firmware::EventsStillArmed() const {
  // Filters the trace, so the list is filled only by what FinishBoot has recorded.
  return mCore->Log.Of(TraceKind::EventStillArmed);
}

std::map<std::string, uint64_t> Firmware::StackHighWater() const {
  std::map<std::string, uint64_t> Deepest;
  for (const TraceRecord& Record : mCore->Log.Records()) {
    if (Record.Kind == TraceKind::StackHighWater) {
      // The first record of an image creates its entry at 0, and each later one can only raise it:
      // runs of 4096, 6144 and 2048 bytes leave 6144. An image without such a record is absent
      // from the map.
      uint64_t& Kept = Deepest[Record.Origin.Image];
      Kept = std::max(Kept, Record.Size);
    }
  }
  return Deepest;
}

void Firmware::FinishBoot() {
  // The records are written to the trace, which is where EventsStillArmed reads them back.
  mCore->ReportLeaks();
}

} // namespace emu
