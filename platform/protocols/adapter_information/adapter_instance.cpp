// The adapter information instance's members. Every member enters through the environment (the
// fault plan, the TPL ceiling, refusal after exit boot services) and is recorded.
#include "platform/protocols/adapter_information/adapter_instance.h"

#include <cstring>

#include "common/firmware_services/efi_memory.h"
#include "platform/text/efi_text.h"

namespace emu {

// Answers adapter information calls for one adapter from its settings and logs the outcome. The
// three static members are the protocol's function pointers; each recovers its instance through
// mBinding.Self, asks the environment for permission, and only then does its work. A refused call
// returns at once and adds no AdapterCall to mSeen. Data goes out as fresh pool copies, so callers
// never hold pointers into mSpec. mSeen is a reference shared with the creator and must outlive
// the instance, which must also stay at its address while the interface is in use.
AdapterInstance::AdapterInstance(ProtocolEnvironment Environment, AdapterSpec Spec, size_t Index,
                                 AdapterObservations& Seen)
    : mEnvironment(std::move(Environment)), mSpec(std::move(Spec)), mIndex(Index), mSeen(Seen) {
  mBinding.Protocol = {GetInformation, SetInformation, GetSupportedTypes};
  mBinding.Self = this;
}

// Null stands for missing boot services as well as a failed allocation; both callers turn it into
// EFI_OUT_OF_RESOURCES.
void* AdapterInstance::PoolCopy(const void* Bytes, size_t Size) const {
  if (mEnvironment.BootServices == nullptr) {
    return nullptr;
  }
  VOID* Buffer = nullptr;
  if (mEnvironment.BootServices->AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS ||
      Buffer == nullptr) {
    return nullptr;
  }
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes. The
  // allocation is still made, so an empty block succeeds with size 0.
  if (Size != 0) {
    std::memcpy(Buffer, Bytes, Size);
  }
  return Buffer;
}

// Returns Status unchanged, so that a member can log and leave in one return statement.
EFI_STATUS AdapterInstance::Record(const char* Member, const EFI_GUID* Type, EFI_STATUS Status,
                                   uint64_t Size) {
  AdapterCall Call;
  Call.Adapter = mIndex;
  Call.Member = Member;
  // Type may be the caller's null pointer; the call's Type then stays empty.
  if (Type != nullptr) {
    Call.Type = *Type;
  }
  Call.Status = Status;
  Call.Size = Size;
  mSeen.Calls.push_back(Call);
  mEnvironment.Note(std::string("AIP.") + Member,
                    mSpec.Name + (Type != nullptr ? " " + GuidText(*Type) : std::string()), Status);
  return Status;
}

EFI_STATUS AdapterInstance::Information(const EFI_GUID* Type, VOID** Block, UINTN* BlockSize) {
  if (Type == nullptr || Block == nullptr || BlockSize == nullptr) {
    return Record("GetInformation", Type, EFI_INVALID_PARAMETER, 0);
  }
  // The first block with a matching type decides; a later duplicate of that type is not reached.
  for (const AdapterInfoBlockSpec& Spec : mSpec.Blocks) {
    if (!SameGuid(Spec.Type, *Type)) {
      continue;
    }
    // A status chosen by the settings wins over Data: no pool is allocated and the caller's
    // outputs stay untouched.
    if (Spec.Status) {
      return Record("GetInformation", Type, *Spec.Status, 0);
    }
    void* Copy = PoolCopy(Spec.Data.data(), Spec.Data.size());
    // Block and BlockSize are written only once the copy exists, so a failed allocation leaves
    // them as they were.
    if (Copy == nullptr) {
      return Record("GetInformation", Type, EFI_OUT_OF_RESOURCES, 0);
    }
    *Block = Copy;
    *BlockSize = Spec.Data.size();
    return Record("GetInformation", Type, EFI_SUCCESS, Spec.Data.size());
  }
  // Only Blocks is searched, so a type listed in SupportedTypes without a block of its own also
  // ends here.
  return Record("GetInformation", Type, EFI_UNSUPPORTED, 0);
}

EFI_STATUS AdapterInstance::SupportedTypes(EFI_GUID** Types, UINTN* Count) {
  if (Types == nullptr || Count == nullptr) {
    return Record("GetSupportedTypes", nullptr, EFI_INVALID_PARAMETER, 0);
  }
  if (mSpec.SupportedTypesStatus != EFI_SUCCESS) {
    return Record("GetSupportedTypes", nullptr, mSpec.SupportedTypesStatus, 0);
  }
  // The log gets bytes while the caller gets a count: three types are recorded as 48 bytes and
  // returned as Count 3.
  const size_t Bytes = mSpec.SupportedTypes.size() * sizeof(EFI_GUID);
  void* Copy = PoolCopy(mSpec.SupportedTypes.data(), Bytes);
  if (Copy == nullptr) {
    return Record("GetSupportedTypes", nullptr, EFI_OUT_OF_RESOURCES, 0);
  }
  *Types = static_cast<EFI_GUID*>(Copy);
  *Count = mSpec.SupportedTypes.size();
  return Record("GetSupportedTypes", nullptr, EFI_SUCCESS, Bytes);
}

EFI_STATUS EFIAPI AdapterInstance::GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL* This,
                                                  const EFI_GUID* InformationType,
                                                  VOID** InformationBlock,
                                                  UINTN* InformationBlockSize) {
  // From casts This to Binding, which works because Protocol is its first member; This must be the
  // pointer Interface() returned.
  AdapterInstance& Self = From(This);
  if (const auto Refused = Self.mEnvironment.Enter("AIP.GetInformation")) {
    return *Refused;
  }
  return Self.Information(InformationType, InformationBlock, InformationBlockSize);
}

// The board's blocks are read-only: a known type is write-protected, any other unsupported.
EFI_STATUS EFIAPI AdapterInstance::SetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL* This,
                                                  const EFI_GUID* InformationType,
                                                  VOID* InformationBlock,
                                                  UINTN InformationBlockSize) {
  AdapterInstance& Self = From(This);
  if (const auto Refused = Self.mEnvironment.Enter("AIP.SetInformation")) {
    return *Refused;
  }
  if (InformationType == nullptr || InformationBlock == nullptr) {
    return Self.Record("SetInformation", InformationType, EFI_INVALID_PARAMETER, 0);
  }
  // Only the presence of a block counts here; its Status, which steers GetInformation, is not
  // consulted.
  for (const AdapterInfoBlockSpec& Spec : Self.mSpec.Blocks) {
    if (SameGuid(Spec.Type, *InformationType)) {
      return Self.Record("SetInformation", InformationType, EFI_WRITE_PROTECTED,
                         InformationBlockSize);
    }
  }
  // The size recorded is what the caller offered, although nothing is stored.
  return Self.Record("SetInformation", InformationType, EFI_UNSUPPORTED, InformationBlockSize);
}

EFI_STATUS EFIAPI AdapterInstance::GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL* This,
                                                     EFI_GUID** InfoTypesBuffer,
                                                     UINTN* InfoTypesBufferCount) {
  AdapterInstance& Self = From(This);
  // The gate comes before the argument checks, so a refusal takes precedence over
  // EFI_INVALID_PARAMETER.
  if (const auto Refused = Self.mEnvironment.Enter("AIP.GetSupportedTypes")) {
    return *Refused;
  }
  return Self.SupportedTypes(InfoTypesBuffer, InfoTypesBufferCount);
}

} // namespace emu
