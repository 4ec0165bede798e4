// UpdateCapsule and QueryCapsuleCapabilities. The platform processes no capsule at once; it keeps
// a capsule with CAPSULE_FLAGS_PERSIST_ACROSS_RESET in memory that survives a warm reset, where
// the next boot finds it as a capsule HOB. The header array and the scatter-gather list must
// describe the same bytes: the list is what survives, the array what the caller vouches for.
#include <cstring>

#include "common/firmware_services/layouts/capsule.h"
#include "platform/firmware/core.h"
#include "platform/firmware/runtime_service.h"
#include "platform/text/efi_text.h"

namespace emu {
namespace {

// A list longer than this is taken as a loop of continuations.
constexpr size_t kMaxDescriptors = 65536;

std::string FlagsText(uint32_t Flags) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%08X", Flags);
  return Text;
}

} // namespace

EFI_STATUS RuntimeService::CheckCapsules(EFI_CAPSULE_HEADER** Headers, UINTN Count,
                                         bool* Persist) const {
  if (Headers == nullptr || Count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Persist = false;
  for (UINTN I = 0; I < Count; I++) {
    if (Headers[I] == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_CAPSULE_HEADER Header;
    std::memcpy(&Header, Headers[I], sizeof(Header));
    const uint32_t Flags = Header.Flags;
    const bool Persistent = (Flags & CAPSULE_FLAGS_PERSIST_ACROSS_RESET) != 0;
    // A capsule the firmware is to reset for, or to publish after the reset, must persist.
    if (!Persistent &&
        (Flags & (CAPSULE_FLAGS_INITIATE_RESET | CAPSULE_FLAGS_POPULATE_SYSTEM_TABLE)) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    if (Header.HeaderSize < sizeof(EFI_CAPSULE_HEADER) ||
        Header.HeaderSize > Header.CapsuleImageSize) {
      return EFI_INVALID_PARAMETER;
    }
    bool Known = false;
    for (const EFI_GUID& Guid : mCore.Options.UpdateCapsuleGuids) {
      Known = Known || SameGuid(Guid, Header.CapsuleGuid);
    }
    if (!Known) {
      return EFI_UNSUPPORTED;
    }
    if (Header.CapsuleImageSize > mCore.Options.MaxCapsuleSize) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (!Persistent) {
      // Nothing here processes a capsule at once; after ExitBootServices the standard status
      // for a capsule that cannot be processed at run time is EFI_OUT_OF_RESOURCES.
      return mBootServicesEnded ? EFI_OUT_OF_RESOURCES : EFI_UNSUPPORTED;
    }
    *Persist = true;
  }
  return EFI_SUCCESS;
}

EFI_STATUS RuntimeService::QueryCapsuleCapabilities(EFI_CAPSULE_HEADER** Headers, UINTN Count,
                                                    UINT64* MaximumCapsuleSize,
                                                    EFI_RESET_TYPE* ResetType) {
  if (MaximumCapsuleSize == nullptr || ResetType == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Persist = false;
  const EFI_STATUS Status = CheckCapsules(Headers, Count, &Persist);
  if (!EFI_ERROR(Status)) {
    *MaximumCapsuleSize = mCore.Options.MaxCapsuleSize;
    *ResetType = EfiResetWarm; // memory survives only a warm reset
  }
  return Status;
}

EFI_STATUS RuntimeService::UpdateCapsule(EFI_CAPSULE_HEADER** Headers, UINTN Count,
                                         EFI_PHYSICAL_ADDRESS ScatterGatherList) {
  bool Persist = false;
  EFI_STATUS Status = CheckCapsules(Headers, Count, &Persist);
  if (!EFI_ERROR(Status) && ScatterGatherList == 0) {
    Status = EFI_INVALID_PARAMETER;
  }
  // The bytes the array vouches for, capsule after capsule.
  std::vector<uint8_t> Expected;
  bool InitiateReset = false;
  std::string Detail;
  for (UINTN I = 0; !EFI_ERROR(Status) && I < Count; I++) {
    EFI_CAPSULE_HEADER Header;
    std::memcpy(&Header, Headers[I], sizeof(Header));
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Headers[I]);
    Expected.insert(Expected.end(), Bytes, Bytes + Header.CapsuleImageSize);
    InitiateReset = InitiateReset || (Header.Flags & CAPSULE_FLAGS_INITIATE_RESET) != 0;
    Detail += (I == 0 ? "" : ", ") + GuidText(Header.CapsuleGuid) + " " +
              std::to_string(Header.CapsuleImageSize) + " bytes flags " + FlagsText(Header.Flags);
  }
  // Walk the list: data blocks and continuations, ended by a zero descriptor; never more bytes
  // than the capsules hold.
  std::vector<uint8_t> Gathered;
  const auto* Next = reinterpret_cast<const EFI_CAPSULE_BLOCK_DESCRIPTOR*>(ScatterGatherList);
  for (size_t Seen = 0; !EFI_ERROR(Status); Seen++) {
    if (Seen == kMaxDescriptors) {
      Status = EFI_INVALID_PARAMETER;
      break;
    }
    EFI_CAPSULE_BLOCK_DESCRIPTOR Descriptor;
    std::memcpy(&Descriptor, Next, sizeof(Descriptor));
    if (Descriptor.Length == 0 && Descriptor.DataBlockOrContinuation == 0) {
      break;
    }
    if (Descriptor.Length == 0) {
      Next =
          reinterpret_cast<const EFI_CAPSULE_BLOCK_DESCRIPTOR*>(Descriptor.DataBlockOrContinuation);
      continue;
    }
    if (Descriptor.DataBlockOrContinuation == 0 ||
        Descriptor.Length > Expected.size() - Gathered.size()) {
      Status = EFI_INVALID_PARAMETER;
      break;
    }
    const auto* Block = reinterpret_cast<const uint8_t*>(Descriptor.DataBlockOrContinuation);
    Gathered.insert(Gathered.end(), Block, Block + Descriptor.Length);
    Next++;
  }
  if (!EFI_ERROR(Status) && Gathered != Expected) {
    Status = EFI_INVALID_PARAMETER; // the list does not hold the capsules of the array
  }
  TraceRecord Record;
  Record.Kind = TraceKind::Effect;
  Record.Service = "UpdateCapsule";
  Record.Detail = Detail.empty() ? std::to_string(Count) + " capsules" : Detail;
  Record.Status = Status;
  Record.Size = Expected.size();
  mCore.Log.Add(std::move(Record));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  size_t At = 0;
  for (UINTN I = 0; I < Count; I++) {
    const size_t Size = Headers[I]->CapsuleImageSize;
    mPersisted.emplace_back(Gathered.begin() + At, Gathered.begin() + At + Size);
    At += Size;
  }
  if (InitiateReset) {
    ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
  }
  return EFI_SUCCESS;
}

} // namespace emu
