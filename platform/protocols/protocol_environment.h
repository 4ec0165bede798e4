// What a platform protocol needs of the firmware it serves: the trace, the boot services (for TPL
// changes), the fault plan and the extent of the buffers drivers hand in. Plain hooks, so that a
// protocol works on the full firmware (see firmware_environment.h) or on a small test bed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/firmware_services/efi_boot_services.h"
#include "platform/firmware/trace.h"

namespace emu {

struct ProtocolEnvironment {
  Trace* Log = nullptr;
  EFI_BOOT_SERVICES* BootServices = nullptr;
  // Counts one call of a service; a status to fail it with, or none to let it proceed.
  std::function<std::optional<EFI_STATUS>(std::string_view Service)> Fault;
  // The bytes from a pointer to the end of the buffer it lies in (a pool allocation, the HOB
  // list); empty when the pointer lies in no buffer the firmware knows.
  std::function<std::span<const uint8_t>(const void* Pointer)> KnownBuffer;
  // The firmware's current TPL, and whether boot services have ended (no TPL changes then).
  std::function<EFI_TPL()> CurrentTpl;
  std::function<bool()> BootServicesExited;
  // Runs driver code the platform calls directly (a status-code handler), attributed to the
  // image and function it belongs to.
  std::function<void(const void* Function, const std::function<void()>& Body)> CallDriver;
  // The rules every boot-service call obeys, for a protocol member: refused after
  // ExitBootServices, the TPL ceiling, and (when Counted) the fault plan.
  std::function<std::optional<EFI_STATUS>(std::string_view Service, EFI_TPL MaxTpl, bool Counted)>
      EnterCall;

  // Names the device instance and the argument of the call about to enter, for fault rules aimed
  // at them.
  std::function<void(std::string_view Service, std::string Instance, std::string Argument)> Aim;

  std::optional<EFI_STATUS> FaultOf(std::string_view Service) const {
    return Fault ? Fault(Service) : std::nullopt;
  }
  // Opens every protocol member: a status to hand back at once, or none to go on. Without the
  // firmware's rules (a test bed) only the fault plan applies.
  std::optional<EFI_STATUS> Enter(std::string_view Service, EFI_TPL MaxTpl = TPL_NOTIFY,
                                  bool Counted = true) const {
    if (EnterCall) {
      return EnterCall(Service, MaxTpl, Counted);
    }
    return Counted ? FaultOf(Service) : std::nullopt;
  }
  // Enter, for a call to one device instance with one argument (either may be empty).
  std::optional<EFI_STATUS> EnterAimed(std::string_view Service, std::string Instance,
                                       std::string Argument, EFI_TPL MaxTpl = TPL_NOTIFY) const {
    if (Aim) {
      Aim(Service, std::move(Instance), std::move(Argument));
    }
    return Enter(Service, MaxTpl);
  }
  std::span<const uint8_t> BufferAt(const void* Pointer) const {
    return KnownBuffer ? KnownBuffer(Pointer) : std::span<const uint8_t>();
  }
  EFI_TPL Tpl() const { return CurrentTpl ? CurrentTpl() : TPL_APPLICATION; }
  bool Exited() const { return BootServicesExited && BootServicesExited(); }
  void Call(const void* Function, const std::function<void()>& Body) const {
    if (CallDriver) {
      CallDriver(Function, Body);
    } else {
      Body();
    }
  }
  // Records one protocol call and its outcome as an effect of the driver that made it.
  TraceRecord* Note(std::string_view Service, const std::string& Detail, EFI_STATUS Status,
                    TraceKind Kind = TraceKind::Effect) const {
    if (Log == nullptr) {
      return nullptr;
    }
    TraceRecord& Record = Log->Add(Kind, Service, Detail);
    Record.Status = Status;
    return &Record;
  }
};

} // namespace emu
