// The architectural state of one emulated processor: CPUID leaves, MSRs (the MTRRs among them),
// control registers, the interrupt flag and the number of cache flushes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace emu {

// MTRR registers of the x86-64 architecture.
inline constexpr uint32_t kMsrMtrrCap = 0xFE;
inline constexpr uint32_t kMsrMtrrDefType = 0x2FF;
inline constexpr uint32_t kMsrMtrrPhysBase0 = 0x200; // base/mask pairs follow, two per range
inline constexpr uint32_t kMsrMtrrFix64k00000 = 0x250;
inline constexpr uint32_t kMsrMtrrFix16k80000 = 0x258;
inline constexpr uint32_t kMsrMtrrFix16kA0000 = 0x259;
inline constexpr uint32_t kMsrMtrrFix4kC0000 = 0x268; // through 0x26F

using CpuidRegisters = std::array<uint32_t, 4>; // EAX, EBX, ECX, EDX

struct MsrWrite {
  uint32_t Index = 0;
  uint64_t Value = 0;
  uint64_t TimeNs = 0;
};

class Processor {
public:
  // A client processor with ten variable MTRRs, fixed MTRRs and write combining, MTRRs enabled
  // with write-back as the default type, caches on and 39 physical address bits.
  Processor();

  // A leaf for every sub-leaf, or for one sub-leaf (which wins over the leaf-wide entry).
  void SetCpuid(uint32_t Leaf, CpuidRegisters Registers);
  void SetCpuid(uint32_t Leaf, uint32_t SubLeaf, CpuidRegisters Registers);
  CpuidRegisters Cpuid(uint32_t Leaf, uint32_t SubLeaf) const; // unknown leaves read zero

  bool HasMsr(uint32_t Index) const { return mMsrs.contains(Index); }
  uint64_t ReadMsr(uint32_t Index) const; // an unknown MSR reads 0
  void WriteMsr(uint32_t Index, uint64_t Value, uint64_t TimeNs);
  void SetMsr(uint32_t Index, uint64_t Value) { mMsrs[Index] = Value; } // set up, not logged
  const std::vector<MsrWrite>& MsrWrites() const { return mMsrWrites; }

  uint64_t Cr0 = 0x80000011; // PG, ET, PE; CD and NW clear: caches enabled
  uint64_t Cr3 = 0x00800000; // the page tables' root
  uint64_t Cr4 = 0x00000668; // DE, PAE, MCE, OSFXSR, OSXMMEXCPT
  bool InterruptsEnabled = true;
  uint64_t CacheFlushes = 0; // WBINVD count

private:
  std::map<std::pair<uint32_t, uint32_t>, CpuidRegisters> mCpuidSubLeaves;
  std::map<uint32_t, CpuidRegisters> mCpuidLeaves;
  std::map<uint32_t, uint64_t> mMsrs;
  std::vector<MsrWrite> mMsrWrites;
};

} // namespace emu
