// EFI_MP_SERVICES_PROTOCOL on host threads: StartupAllAPs runs the procedure on every application
// processor at once, each on a thread bound to its emulated processor, and returns when all are
// done; the argument they share is checked unchanged over the run.
#pragma once

#include "common/firmware_services/protocols/mp_services.h"
#include "platform/machine/machine.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class MpServices {
public:
  MpServices(ProtocolEnvironment Environment, Machine& Hardware, size_t SharedArgumentBytes);
  ~MpServices();
  MpServices(const MpServices&) = delete;
  MpServices& operator=(const MpServices&) = delete;

  EFI_MP_SERVICES_PROTOCOL* Interface() { return &mInterface; }
  size_t Startups() const { return mStartups; }

private:
  static EFI_STATUS EFIAPI GetNumberOfProcessors(EFI_MP_SERVICES_PROTOCOL* This, UINTN* Count,
                                                 UINTN* Enabled);
  static EFI_STATUS EFIAPI WhoAmI(EFI_MP_SERVICES_PROTOCOL* This, UINTN* Number);
  static EFI_STATUS EFIAPI StartupAllAPs(EFI_MP_SERVICES_PROTOCOL* This, EFI_AP_PROCEDURE Procedure,
                                         BOOLEAN SingleThread, EFI_EVENT WaitEvent, UINTN Timeout,
                                         VOID* Argument, UINTN** FailedCpuList);
  void RunOnAps(EFI_AP_PROCEDURE Procedure, bool SingleThread, VOID* Argument);

  static MpServices* sLive;
  EFI_MP_SERVICES_PROTOCOL mInterface{};
  ProtocolEnvironment mEnvironment;
  Machine& mHardware;
  size_t mSharedArgumentBytes;
  size_t mStartups = 0;
};

} // namespace emu
