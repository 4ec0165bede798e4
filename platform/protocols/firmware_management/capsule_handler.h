// A capsule handler protocol under an arbitrary GUID: records every capsule handed to it and
// returns the configured status.
#pragma once

#include "common/firmware_services/protocols/capsule_handler.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class CapsuleHandler {
public:
  CapsuleHandler(ProtocolEnvironment Environment, CapsuleHandlerSpec Spec, size_t Index,
                 FmpObservations& Seen);
  CapsuleHandler(const CapsuleHandler&) = delete;
  CapsuleHandler& operator=(const CapsuleHandler&) = delete;

  CAPSULE_HANDLER_PROTOCOL* Interface() { return &mBinding.Protocol; }
  const EFI_GUID& Guid() const { return mSpec.Guid; }

private:
  struct Binding {
    CAPSULE_HANDLER_PROTOCOL Protocol;
    CapsuleHandler* Self;
  };
  static EFI_STATUS EFIAPI ProcessCapsule(VOID* This, const EFI_CAPSULE_HEADER* Capsule,
                                          UINT32 CapsuleSize);

  ProtocolEnvironment mEnvironment;
  CapsuleHandlerSpec mSpec;
  size_t mIndex;
  FmpObservations& mSeen;
  Binding mBinding{};
};

} // namespace emu
