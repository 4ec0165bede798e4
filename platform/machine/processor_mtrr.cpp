// MTRR access rules, effective memory types and the described memory map of one processor.
#include "platform/machine/processor_mtrr.h"

#include <algorithm>
#include <set>

#include "platform/machine/text.h"

namespace emu {
namespace {

// Judges MTRR accesses and computes memory types purely from the MSR, CPUID and CR0 state of a
// Processor, which it never changes. The access rules only report a breach or fault; acting on it
// is left to the caller. EffectiveMemoryType resolves one address, and DescribedMemoryMap calls it
// once per stretch between possible type changes to build the whole map.
constexpr uint64_t kCr0Cd = 1ULL << 30;
constexpr uint64_t kDefTypeE = 1ULL << 11;
constexpr uint64_t kDefTypeFe = 1ULL << 10;
constexpr uint64_t kCapFix = 1ULL << 8;
constexpr uint64_t kMaskValid = 1ULL << 11;
constexpr uint32_t kPairFirst = kMsrMtrrPhysBase0;
constexpr uint32_t kPairEnd = kMsrMtrrPhysBase0 + 2 * 32; // below the fixed registers at 0x250

// One register holds eight type bytes, one for each Unit from First upwards. MSR 0x259 thus covers
// 0xA0000 to 0xBFFFF in 16 KiB steps.
struct FixedRegister {
  uint32_t Msr;
  uint64_t First;
  uint64_t Unit;
};
// Together the entries cover 0 to 0xFFFFF without gaps or overlaps.
constexpr FixedRegister kFixed[] = {
    {0x250, 0x00000, 0x10000}, {0x258, 0x80000, 0x4000}, {0x259, 0xA0000, 0x4000},
    {0x268, 0xC0000, 0x1000},  {0x269, 0xC8000, 0x1000}, {0x26A, 0xD0000, 0x1000},
    {0x26B, 0xD8000, 0x1000},  {0x26C, 0xE0000, 0x1000}, {0x26D, 0xE8000, 0x1000},
    {0x26E, 0xF0000, 0x1000},  {0x26F, 0xF8000, 0x1000},
};

bool IsFixedMsr(uint32_t Index) {
  return std::any_of(std::begin(kFixed), std::end(kFixed),
                     [Index](const FixedRegister& F) { return F.Msr == Index; });
}

// Encodings 2, 3 and anything above 6 are reserved.
bool ValidType(uint64_t Type) {
  return Type == 0 || Type == 1 || Type == 4 || Type == 5 || Type == 6;
}

// Keeps the page-aligned address bits the processor has: 39 bits give 0x7FFFFFF000. This also
// strips the type and valid bits from a base or mask value.
uint64_t AddressMask(const Processor& Cpu) {
  return ((1ULL << PhysicalAddressBits(Cpu)) - 1) & ~0xFFFULL;
}

MtrrAccessRule BeyondCount(const Processor& Cpu, uint32_t Index, const char* What) {
  // With VCNT 10, MSR 0x213 belongs to pair 9 and passes, while 0x214 belongs to pair 10 and
  // faults.
  if (Index >= kPairFirst && Index < kPairEnd &&
      (Index - kPairFirst) / 2 >= VariableMtrrCount(Cpu)) {
    return {Text("%s of MSR 0x%X: pair %u is at or above VCNT %u (#GP)", What, Index,
                 (Index - kPairFirst) / 2, VariableMtrrCount(Cpu)),
            true};
  }
  return {};
}

} // namespace

bool IsMtrrMsr(uint32_t Index) {
  return Index == kMsrMtrrDefType || IsFixedMsr(Index) || (Index >= kPairFirst && Index < kPairEnd);
}

uint32_t VariableMtrrCount(const Processor& Cpu) {
  return static_cast<uint32_t>(Cpu.ReadMsr(kMsrMtrrCap) & 0xFF);
}

uint32_t PhysicalAddressBits(const Processor& Cpu) {
  if (Cpu.Cpuid(0x80000000, 0)[0] < 0x80000008) {
    return 36;
  }
  uint32_t Bits = Cpu.Cpuid(0x80000008, 0)[0] & 0xFF;
  // A width below 13 would leave no address bits above the 4 KiB page offset, and 52 is the
  // architectural maximum, so other values fall back to 36.
  return Bits < 13 || Bits > 52 ? 36 : Bits;
}

MtrrAccessRule MtrrReadRule(const Processor& Cpu, uint32_t Index) {
  return BeyondCount(Cpu, Index, "read");
}

MtrrAccessRule MtrrWriteRule(const Processor& Cpu, uint32_t Index) {
  if (!IsMtrrMsr(Index)) {
    return {};
  }
  // The fault is checked first because it outranks the sequence breaches below, which are reported
  // with Faults false.
  if (MtrrAccessRule Rule = BeyondCount(Cpu, Index, "write"); Rule.Faults) {
    return Rule;
  }
  // MTRRs change only with caches disabled and, except for DEF_TYPE (which turns them off and on
  // again), with the MTRRs themselves disabled.
  if ((Cpu.Cr0 & kCr0Cd) == 0) {
    return {Text("MTRR 0x%X written while caches are enabled (CR0.CD clear)", Index), false};
  }
  if (Index != kMsrMtrrDefType && (Cpu.ReadMsr(kMsrMtrrDefType) & kDefTypeE) != 0) {
    return {Text("MTRR 0x%X written while MTRRs are enabled (DEF_TYPE.E set)", Index), false};
  }
  return {};
}

MemoryTypeAt EffectiveMemoryType(const Processor& Cpu, uint64_t Address) {
  uint64_t DefType = Cpu.ReadMsr(kMsrMtrrDefType);
  // With the MTRRs off all memory is uncacheable, whatever the other registers hold.
  if ((DefType & kDefTypeE) == 0) {
    return {kMemoryTypeUc, false};
  }
  // Below 1 MiB the fixed registers, when enabled and supported, take precedence over the pairs.
  if (Address < 0x100000 && (DefType & kDefTypeFe) != 0 && (Cpu.ReadMsr(kMsrMtrrCap) & kCapFix)) {
    for (const FixedRegister& F : kFixed) {
      uint64_t Offset = Address - F.First;
      if (Address >= F.First && Offset < 8 * F.Unit) {
        // Address 0xA4000 lies 0x4000 into MSR 0x259, so it is unit 1 and its type is in bits 8 to
        // 15.
        uint64_t Type = (Cpu.ReadMsr(F.Msr) >> (8 * (Offset / F.Unit))) & 0xFF;
        return ValidType(Type) ? MemoryTypeAt{static_cast<uint8_t>(Type), false}
                               : MemoryTypeAt{kMemoryTypeUc, true};
      }
    }
  }
  uint64_t Mask = AddressMask(Cpu);
  // A set, so overlapping pairs of the same type count as one type.
  std::set<uint64_t> Types;
  for (uint32_t Pair = 0; Pair < VariableMtrrCount(Cpu); ++Pair) {
    uint64_t Base = Cpu.ReadMsr(kPairFirst + 2 * Pair);
    uint64_t PairMask = Cpu.ReadMsr(kPairFirst + 2 * Pair + 1);
    // A pair matches when address and base agree in all masked bits. With base 0x80000000 and
    // address mask 0x7F80000000, 0x90000000 matches and 0x100000000 does not.
    if ((PairMask & kMaskValid) != 0 && ((Address ^ Base) & PairMask & Mask) == 0) {
      Types.insert(Base & 0xFF);
    }
  }
  if (Types.empty()) {
    uint64_t Type = DefType & 0xFF;
    return ValidType(Type) ? MemoryTypeAt{static_cast<uint8_t>(Type), false}
                           : MemoryTypeAt{kMemoryTypeUc, true};
  }
  // Comes before the UC rule, so a reserved encoding makes the result undefined even where another
  // matching pair is UC.
  if (std::any_of(Types.begin(), Types.end(), [](uint64_t T) { return !ValidType(T); })) {
    return {kMemoryTypeUc, true};
  }
  if (Types.contains(kMemoryTypeUc)) {
    return {kMemoryTypeUc, false};
  }
  if (Types.size() == 1) {
    return {static_cast<uint8_t>(*Types.begin()), false};
  }
  if (Types == std::set<uint64_t>{kMemoryTypeWt, kMemoryTypeWb}) {
    return {kMemoryTypeWt, false};
  }
  // Other mixes, such as WC with WB, have no defined result.
  return {kMemoryTypeUc, true};
}

std::vector<TypedSpan> DescribedMemoryMap(const Processor& Cpu) {
  uint64_t Top = 1ULL << PhysicalAddressBits(Cpu);
  // Types are sampled only at the start of each stretch, so an address where the type can change
  // has to be an edge.
  std::set<uint64_t> Edges{0, Top};
  for (const FixedRegister& F : kFixed) {
    for (uint64_t Unit = 0; Unit < 8; ++Unit) {
      Edges.insert(F.First + Unit * F.Unit);
    }
  }
  Edges.insert(0x100000);
  uint64_t Mask = AddressMask(Cpu);
  for (uint32_t Pair = 0; Pair < VariableMtrrCount(Cpu); ++Pair) {
    uint64_t PairMask = Cpu.ReadMsr(kPairFirst + 2 * Pair + 1) & Mask;
    // An empty address mask matches everywhere and so adds no boundary.
    if ((Cpu.ReadMsr(kPairFirst + 2 * Pair + 1) & kMaskValid) == 0 || PairMask == 0) {
      continue;
    }
    // A contiguous mask gives one block; the edges of its lowest set bit cover that case.
    uint64_t Base = Cpu.ReadMsr(kPairFirst + 2 * Pair) & PairMask;
    // Isolates the lowest set bit: mask 0x7F80000000 gives a size of 0x80000000.
    uint64_t Size = PairMask & (~PairMask + 1);
    Edges.insert(std::min(Base, Top));
    Edges.insert(std::min(Base + Size, Top));
  }
  std::vector<TypedSpan> Map;
  // Stops before the last edge, Top, which only ends a span. Edges holds at least 0 and Top, so
  // std::next is valid from the start.
  for (auto At = Edges.begin(); std::next(At) != Edges.end(); ++At) {
    MemoryTypeAt Type = EffectiveMemoryType(Cpu, *At);
    uint64_t Length = *std::next(At) - *At;
    // Undefined must match too, or a stretch reported as UC for lack of a result would merge with
    // real UC memory.
    if (!Map.empty() && Map.back().Type == Type.Type && Map.back().Undefined == Type.Undefined) {
      Map.back().Length += Length;
    } else {
      Map.push_back({*At, Length, Type.Type, Type.Undefined});
    }
  }
  return Map;
}

const char* MemoryTypeName(uint8_t Type) {
  switch (Type) {
  case kMemoryTypeUc:
    return "UC";
  case kMemoryTypeWc:
    return "WC";
  case kMemoryTypeWt:
    return "WT";
  case kMemoryTypeWp:
    return "WP";
  case kMemoryTypeWb:
    return "WB";
  default:
    return "reserved";
  }
}

std::vector<std::pair<uint32_t, uint64_t>> MtrrValues(const Processor& Cpu) {
  std::vector<std::pair<uint32_t, uint64_t>> Values{
      {kMsrMtrrDefType, Cpu.ReadMsr(kMsrMtrrDefType)}};
  for (const FixedRegister& F : kFixed) {
    Values.emplace_back(F.Msr, Cpu.ReadMsr(F.Msr));
  }
  // Only pairs below VCNT are listed: VCNT 10 gives 20 entries here and 32 in total.
  for (uint32_t Index = 0; Index < 2 * VariableMtrrCount(Cpu); ++Index) {
    Values.emplace_back(kPairFirst + Index, Cpu.ReadMsr(kPairFirst + Index));
  }
  return Values;
}

} // namespace emu
