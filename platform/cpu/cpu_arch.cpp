// Memory cache attributes set through the variable MTRRs of every processor.
#include "platform/cpu/cpu_arch.h"

#include <optional>

#include "platform/machine/text.h"

namespace emu {
namespace {

// Bit 11 of a PHYSMASK register marks its pair as in use.
constexpr uint64_t kMaskValid = 1ULL << 11;

// The memory type of a single cache attribute, or none for anything else.
std::optional<uint8_t> TypeOf(uint64_t Attributes) {
  // The whole value is compared, so a combination such as 0x9 (UC and WB) has no type and is
  // refused by Apply.
  switch (Attributes) {
  case 0x1:
    return kMemoryTypeUc;
  case 0x2:
    return kMemoryTypeWc;
  case 0x4:
    return kMemoryTypeWt;
  case 0x8:
    return kMemoryTypeWb;
  case 0x1000:
    return kMemoryTypeWp;
  default:
    return std::nullopt;
  }
}

} // namespace

// The protocol function is static and ignores its This argument; it reaches the object through
// this pointer, which the latest constructed instance holds.
CpuArch* CpuArch::sLive = nullptr;

CpuArch::CpuArch(ProtocolEnvironment Environment, Machine& Hardware, bool RefuseWriteCombining)
    : mEnvironment(std::move(Environment)), mHardware(Hardware),
      mRefuseWriteCombining(RefuseWriteCombining) {
  mInterface.SetMemoryAttributes = SetMemoryAttributes;
  mInterface.DmaBufferAlignment = 64;
  sLive = this;
}

CpuArch::~CpuArch() {
  // A later instance may have taken the pointer over; destroying an older one must not disconnect
  // it.
  if (sLive == this) {
    sLive = nullptr;
  }
}

EFI_STATUS EFIAPI CpuArch::SetMemoryAttributes(EFI_CPU_ARCH_PROTOCOL*, EFI_PHYSICAL_ADDRESS Base,
                                               UINT64 Length, UINT64 Attributes) {
  if (sLive == nullptr) {
    return EFI_NOT_READY;
  }
  CpuArch& Self = *sLive;
  EFI_STATUS Status;
  // A status from Enter replaces the request's result and the MTRRs stay untouched, yet the
  // request is still recorded and noted below.
  if (auto Fault = Self.mEnvironment.Enter("CPU.SetMemoryAttributes")) {
    Status = *Fault;
  } else {
    Status = Self.Apply(Base, Length, Attributes);
  }
  Self.mRequests.push_back({Base, Length, Attributes, Status});
  Self.mEnvironment.Note(
      "CPU.SetMemoryAttributes",
      Text("0x%llX+0x%llX attributes 0x%llX", static_cast<unsigned long long>(Base),
           static_cast<unsigned long long>(Length), static_cast<unsigned long long>(Attributes)),
      Status);
  return Status;
}

EFI_STATUS CpuArch::Apply(uint64_t Base, uint64_t Length, uint64_t Attributes) {
  std::optional<uint8_t> Type = TypeOf(Attributes);
  if (!Type || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Type == kMemoryTypeWc && mRefuseWriteCombining) {
    return EFI_UNSUPPORTED;
  }
  Processor& Boot = mHardware.ProcessorAt(0);
  // With 39 address bits, Top is 0x8000000000. The range test compares Length with Top - Base,
  // after Base is known to lie below Top, so no sum can overflow.
  uint64_t Top = 1ULL << PhysicalAddressBits(Boot);
  // One pair holds a naturally aligned power-of-two block inside the address space.
  if ((Length & (Length - 1)) != 0 || (Base & (Length - 1)) != 0 || Length < 0x1000 ||
      Base >= Top || Length > Top - Base) {
    return EFI_UNSUPPORTED;
  }
  // The count itself means "no free pair", as valid indexes end one below it.
  uint32_t Free = VariableMtrrCount(Boot);
  // Only the boot processor is searched. The pair found is then written on all processors, so they
  // must use the same pairs or an occupied one would be overwritten.
  for (uint32_t Pair = 0; Pair < VariableMtrrCount(Boot); ++Pair) {
    if ((Boot.ReadMsr(kMsrMtrrPhysBase0 + 2 * Pair + 1) & kMaskValid) == 0) {
      Free = Pair;
      break;
    }
  }
  if (Free == VariableMtrrCount(Boot)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The mask keeps the address bits that must match the base. For 256 MiB and 39 address bits it
  // is 0x7FF0000000, or 0x7FF0000800 with the valid bit.
  uint64_t Mask = ((Top - 1) & ~(Length - 1)) | kMaskValid;
  for (size_t Index = 0; Index < mHardware.ProcessorCount(); ++Index) {
    Processor& Cpu = mHardware.ProcessorAt(Index);
    // Base is aligned to at least 4 KiB, so its low byte is free for the type. The mask with the
    // valid bit comes second, so the pair takes effect only once its base is in place.
    Cpu.SetMsr(kMsrMtrrPhysBase0 + 2 * Free, Base | *Type);
    Cpu.SetMsr(kMsrMtrrPhysBase0 + 2 * Free + 1, Mask);
  }
  return EFI_SUCCESS;
}

} // namespace emu
