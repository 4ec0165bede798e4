// Per-processor architectural state.
#include "platform/machine/processor.h"

namespace emu {

// Starts a processor with default CPUID leaves and MTRR values, then serves lookups from maps in
// which a missing entry reads as zero. The constructor fills the MSRs through SetMsr, so the write
// log starts empty; WriteMsr changes the same map and also logs.
Processor::Processor() {
  SetCpuid(0x0, {0x16, 0x756E6547, 0x6C65746E, 0x49656E69});       // "GenuineIntel", leaves to 0x16
  SetCpuid(0x1, {0x000906EA, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF}); // EDX bit 12: MTRRs
  SetCpuid(0x80000000, {0x80000008, 0, 0, 0});
  SetCpuid(0x80000008, {0x00003027, 0, 0, 0}); // 39 physical, 48 linear address bits
  SetMsr(kMsrMtrrCap, 0x50A);                  // VCNT 10, FIX, WC
  SetMsr(kMsrMtrrDefType, 0xC06);              // E, FE, default type write-back
  // Twenty MSRs are ten base/mask pairs, matching VCNT 10 above. Zero masks have the valid bit
  // clear, so no pair applies yet.
  for (uint32_t Index = 0; Index < 20; ++Index) {
    SetMsr(kMsrMtrrPhysBase0 + Index, 0);
  }
  for (uint32_t Index : {kMsrMtrrFix64k00000, kMsrMtrrFix16k80000, kMsrMtrrFix16kA0000}) {
    SetMsr(Index, 0x0606060606060606ULL);
  }
  for (uint32_t Index = 0; Index < 8; ++Index) {
    SetMsr(kMsrMtrrFix4kC0000 + Index, 0x0606060606060606ULL);
  }
  // Must follow the loop above, which has just set this register to write-back.
  SetMsr(kMsrMtrrFix16kA0000, 0x0000000000000000ULL); // legacy video memory: uncacheable
}

void Processor::SetCpuid(uint32_t Leaf, CpuidRegisters Registers) {
  mCpuidLeaves[Leaf] = Registers;
}

void Processor::SetCpuid(uint32_t Leaf, uint32_t SubLeaf, CpuidRegisters Registers) {
  mCpuidSubLeaves[{Leaf, SubLeaf}] = Registers;
}

CpuidRegisters Processor::Cpuid(uint32_t Leaf, uint32_t SubLeaf) const {
  // The exact sub-leaf is tried first, so it overrides the leaf-wide entry.
  if (auto Found = mCpuidSubLeaves.find({Leaf, SubLeaf}); Found != mCpuidSubLeaves.end()) {
    return Found->second;
  }
  if (auto Found = mCpuidLeaves.find(Leaf); Found != mCpuidLeaves.end()) {
    return Found->second;
  }
  return {0, 0, 0, 0};
}

uint64_t Processor::ReadMsr(uint32_t Index) const {
  auto Found = mMsrs.find(Index);
  return Found == mMsrs.end() ? 0 : Found->second;
}

void Processor::WriteMsr(uint32_t Index, uint64_t Value, uint64_t TimeNs) {
  mMsrs[Index] = Value;
  // Logged in call order, even when the value does not change.
  mMsrWrites.push_back({Index, Value, TimeNs});
}

} // namespace emu
