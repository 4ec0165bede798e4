// The capsule handler's one member. The capsule is read no further than the size passed, nor
// beyond the buffer it lies in when the firmware knows that buffer.
#include "platform/protocols/firmware_management/capsule_handler.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/text.h"

namespace emu {

// Records each admitted call in the shared FmpObservations and answers with the status from its
// spec. The constructor links the protocol table to the object through mBinding, where
// ProcessCapsule finds it again. mSeen is a reference, so the observations must outlive the
// handler.
CapsuleHandler::CapsuleHandler(ProtocolEnvironment Environment, CapsuleHandlerSpec Spec,
                               size_t Index, FmpObservations& Seen)
    : mEnvironment(std::move(Environment)), mSpec(Spec), mIndex(Index), mSeen(Seen) {
  mBinding.Protocol.ProcessCapsule = ProcessCapsule;
  mBinding.Self = this;
}

EFI_STATUS EFIAPI CapsuleHandler::ProcessCapsule(VOID* This, const EFI_CAPSULE_HEADER* Capsule,
                                                 UINT32 CapsuleSize) {
  // Works because Protocol is the first member of Binding, so both have the same address.
  CapsuleHandler& Self = *static_cast<Binding*>(This)->Self;
  if (auto Status = Self.mEnvironment.Enter("CapsuleHandler.ProcessCapsule")) {
    return *Status;
  }
  CapsuleHandlerCall Call;
  Call.Handler = Self.mIndex;
  Call.Size = CapsuleSize;
  // Such a call is still recorded, with its size but no bytes, unlike one that Enter refuses.
  if (Capsule == nullptr || CapsuleSize < sizeof(EFI_CAPSULE_HEADER)) {
    Self.mEnvironment.Note("CapsuleHandler.ProcessCapsule", "no capsule", EFI_INVALID_PARAMETER);
    Self.mSeen.HandlerCalls.push_back(std::move(Call));
    return EFI_INVALID_PARAMETER;
  }
  size_t Readable = CapsuleSize;
  std::span<const uint8_t> Known = Self.mEnvironment.BufferAt(Capsule);
  if (!Known.empty()) {
    // A claimed size of 4096 with 1000 bytes left in the buffer records Size 4096 and Copied 1000.
    Readable = std::min(Readable, Known.size());
  }
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Capsule);
  Call.Bytes.assign(Bytes, Bytes + Readable);
  Call.Copied = static_cast<uint32_t>(Readable);
  // Needed despite the header check above, because the clamp may have left fewer than 16 bytes.
  if (Readable >= sizeof(EFI_GUID)) {
    std::memcpy(&Call.CapsuleGuid, Bytes, sizeof(EFI_GUID));
  }
  Self.mEnvironment.Note("CapsuleHandler.ProcessCapsule",
                         Text("handler %zu: %u bytes", Self.mIndex, CapsuleSize),
                         Self.mSpec.Status);
  Self.mSeen.HandlerCalls.push_back(std::move(Call));
  return Self.mSpec.Status;
}

} // namespace emu
