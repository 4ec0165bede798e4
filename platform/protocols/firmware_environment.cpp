// The platform protocols' view of the firmware core.
#include "platform/protocols/firmware_environment.h"

namespace emu {

// Builds the bundle of callbacks through which platform protocols reach the firmware core, and
// puts a protocol interface on a fresh handle. The callbacks hold a reference to the Firmware, so
// it must outlive every copy of the environment.
ProtocolEnvironment EnvironmentOf(Firmware& Boot) {
  ProtocolEnvironment Environment;
  Environment.Log = &Boot.Log();
  Environment.BootServices = Boot.BootServices();
  Environment.Fault = [&Boot](std::string_view Service) { return Boot.ServiceFault(Service); };
  Environment.KnownBuffer = [&Boot](const void* Pointer) -> std::span<const uint8_t> {
    auto Address = reinterpret_cast<uintptr_t>(Pointer);
    auto Bytes = static_cast<const uint8_t*>(Pointer);
    std::span<const uint8_t> Hobs = Boot.HobList();
    auto HobStart = reinterpret_cast<uintptr_t>(Hobs.data());
    // Unsigned subtraction makes this one comparison cover both ends: an address below the list
    // wraps to a huge value and fails. With a list at 0x1000 of 0x100 bytes, 0x10F0 passes and
    // leaves 0x10 bytes.
    if (!Hobs.empty() && Address - HobStart < Hobs.size()) {
      return {Bytes, Hobs.size() - (Address - HobStart)};
    }
    // A pointer into the middle of an allocation gets only the bytes from there to its end.
    for (const AllocationInfo& Allocation : Boot.LiveAllocations()) {
      if (Address - Allocation.Address < Allocation.Size) {
        return {Bytes, Allocation.Size - (Address - Allocation.Address)};
      }
    }
    // An empty span means the address is unknown, not that the buffer has no bytes.
    return {};
  };
  Environment.Aim = [&Boot](std::string_view Service, std::string Instance, std::string Argument) {
    Boot.Faults().AimNext(Service, std::move(Instance), std::move(Argument));
  };
  Environment.CurrentTpl = [&Boot] { return Boot.CurrentTpl(); };
  Environment.BootServicesExited = [&Boot] { return Boot.BootServicesExited(); };
  Environment.CallDriver = [&Boot](const void* Function, const std::function<void()>& Body) {
    Boot.RunDriverCode(Function, Body);
  };
  Environment.EnterCall = [&Boot](std::string_view Service, EFI_TPL MaxTpl, bool Counted) {
    return Boot.EnterProtocolCall(Service, MaxTpl, Counted);
  };
  return Environment;
}

EFI_STATUS InstallOnNewHandle(Firmware& Boot, const EFI_GUID& Guid, void* Interface,
                              EFI_HANDLE* Handle) {
  EFI_HANDLE NewHandle = nullptr;
  // A null handle on the way in asks for a new one.
  EFI_STATUS Status = Boot.InstallProtocol(&NewHandle, Guid, Interface);
  if (Handle != nullptr) {
    *Handle = NewHandle;
  }
  return Status;
}

} // namespace emu
