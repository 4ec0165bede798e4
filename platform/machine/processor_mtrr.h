// The MTRR rules of one emulated processor: which MTRR writes break the architecture's rules
// (pairs beyond VCNT, writes outside the cache-disable sequence), the effective memory type of an
// address by the overlap rules, and the memory map the registers describe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/processor.h"

namespace emu {

inline constexpr uint8_t kMemoryTypeUc = 0;
inline constexpr uint8_t kMemoryTypeWc = 1;
inline constexpr uint8_t kMemoryTypeWt = 4;
inline constexpr uint8_t kMemoryTypeWp = 5;
inline constexpr uint8_t kMemoryTypeWb = 6;

// The outcome of one MTRR access: a breach text (empty when the access is allowed) and whether
// the processor would fault (#GP), in which case the write is dropped and a read gives 0.
struct MtrrAccessRule {
  std::string Breach;
  bool Faults = false;
};
bool IsMtrrMsr(uint32_t Index);
MtrrAccessRule MtrrWriteRule(const Processor& Cpu, uint32_t Index);
MtrrAccessRule MtrrReadRule(const Processor& Cpu, uint32_t Index);

uint32_t VariableMtrrCount(const Processor& Cpu);
uint32_t PhysicalAddressBits(const Processor& Cpu); // CPUID 0x80000008, or 36 without it

// Undefined: overlapping pairs whose types the architecture gives no result for (or a reserved
// type encoding); the type is then reported as UC.
struct MemoryTypeAt {
  uint8_t Type = kMemoryTypeUc;
  bool Undefined = false;
};
MemoryTypeAt EffectiveMemoryType(const Processor& Cpu, uint64_t Address);

struct TypedSpan {
  uint64_t Base = 0;
  uint64_t Length = 0;
  uint8_t Type = kMemoryTypeUc;
  bool Undefined = false;
};
// Adjacent spans from 0 to the top of the physical address space, neighbours of one type merged.
std::vector<TypedSpan> DescribedMemoryMap(const Processor& Cpu);
const char* MemoryTypeName(uint8_t Type);

// The MTRR MSRs of a processor in a fixed order: DEF_TYPE, the fixed registers, the pairs.
std::vector<std::pair<uint32_t, uint64_t>> MtrrValues(const Processor& Cpu);

} // namespace emu
