// Assembles the machine and the platform protocols of one boot from its description.
#include "platform/board/board_platform.h"

#include "platform/board/boot_runner.h"
#include "platform/machine/fixed_registers.h"
#include "platform/machine/pm_timer.h"
#include "platform/machine/post_code_port.h"
#include "platform/protocols/smbios_dump.h"
#include "platform/protocols/smbios_protocol.h"

namespace emu::board {

namespace {

// The hooks a platform protocol needs, answered by the boot's firmware.
ProtocolEnvironment EnvironmentOf(Firmware& Core) {
  ProtocolEnvironment Environment;
  Environment.Log = &Core.Log();
  Environment.BootServices = Core.BootServices();
  Environment.Fault = [&Core](std::string_view Service) { return Core.ServiceFault(Service); };
  // Finds which known memory a pointer falls in and returns the bytes from that pointer to the end
  // of its block, so a reader has a bound. With a 100-byte HOB list, a pointer 40 bytes in yields
  // the last 60. The hook holds Core by reference, so the firmware must outlive the environment.
  Environment.KnownBuffer = [&Core](const void* Pointer) -> std::span<const uint8_t> {
    auto Address = reinterpret_cast<uintptr_t>(Pointer);
    std::span<const uint8_t> Hobs = Core.HobList();
    auto HobStart = reinterpret_cast<uintptr_t>(Hobs.data());
    if (Address >= HobStart && Address < HobStart + Hobs.size()) {
      return Hobs.subspan(Address - HobStart);
    }
    // The allocations are asked for again at every call, so a block allocated after the
    // environment was made is found too.
    for (const auto& Block : Core.LiveAllocations()) {
      if (Address >= Block.Address && Address < Block.Address + Block.Size) {
        return {static_cast<const uint8_t*>(Pointer), Block.Address + Block.Size - Address};
      }
    }
    // An empty span means the pointer lies in neither the HOB list nor a live allocation.
    return {};
  };
  return Environment;
}

// The null handle asks for a new one, as UEFI's InstallProtocolInterface does; the handle that
// comes back is dropped.
void InstallOn(Firmware& Core, const EFI_GUID& Protocol, void* Interface) {
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, Protocol, Interface);
}

} // namespace

// PostCodes only points at a device added to mMachine, while Smbios is owned here and stays null
// unless the scenario asks for it.
struct BoardPlatform::Protocols {
  PostCodePort* PostCodes = nullptr;
  std::unique_ptr<SmbiosProtocol> Smbios;
};

BoardPlatform::BoardPlatform(const BootSpec& Spec)
    : mSpec(Spec), mProtocols(std::make_unique<Protocols>()) {
  mMachine.AddPortDevice<PmTimer>(kAcpiPmTimerPort, 4, mMachine,
                                  PmTimerOptions{.Stopped = !Spec.PmTimerRunning});
  mProtocols->PostCodes = &mMachine.AddPortDevice<PostCodePort>(kPostCodePort, 1, mMachine);
}

BoardPlatform::~BoardPlatform() = default;

// The firmware receives a raw interface pointer, so the protocol object is kept in mProtocols
// rather than in a local.
void BoardPlatform::Attach(Firmware& Core) {
  if (mSpec.Protocols.Smbios) {
    mProtocols->Smbios = std::make_unique<SmbiosProtocol>(EnvironmentOf(Core));
    InstallOn(Core, EFI_SMBIOS_PROTOCOL_GUID, mProtocols->Smbios->Interface());
  }
  mMachine.Attach(Core.Clock(), &Core.Log());
}

void BoardPlatform::ReportExitBootServices(Firmware&) {}

void BoardPlatform::Collect(BootResult& Result) const {
  for (const auto& Code : mProtocols->PostCodes->Codes()) {
    Result.PostCodes.push_back({Code.Value, Code.TimeNs});
  }
  if (const auto& Smbios = mProtocols->Smbios) {
    for (const auto& Entry : Smbios->Structures()) {
      Result.Smbios.push_back({Entry.Handle, Entry.Bytes, Entry.Origin});
    }
    Result.SmbiosDump = SmbiosDmidecodeDump(Smbios->Table(), Smbios->Version());
  }
}

} // namespace emu::board
