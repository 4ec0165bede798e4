// Register access: the capability test, address masks, decoding pairs, the effective type of an
// address under the overlap rules, capture and load, and the order of the cache-disable sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/cache/mtrr_image.h"
#include "tests/unit/cache/fake_cpu.h"
#include "tests/unit/cache/typed_range_compare.h"

namespace {

constexpr uint32_t UC = 0, WC = 1, WT = 4, WP = 5, WB = 6;
constexpr uint64_t GiB = 1ULL << 30;

// Each expectation removes one of the three conditions while the other two hold, so no single
// check can stand in for another. MSR 0xFE carries the pair count in its low byte and the
// fixed-range capability in bit 8.
TEST(ProcessorHasMtrrs, NeedsTheCpuidBitVariablePairsAndFixedRanges) {
  cache_test::FakeCpu Cpu(8);
  EXPECT_TRUE(ProcessorHasMtrrs());
  Cpu.SetMsr(0xFE, 8); // pairs without fixed-range registers
  EXPECT_FALSE(ProcessorHasMtrrs());
  Cpu.SetMsr(0xFE, 0x100); // fixed ranges without pairs
  EXPECT_FALSE(ProcessorHasMtrrs());
  // Both capabilities are back, 8 pairs plus bit 8, so the last refusal can only come from the
  // CPUID bit.
  Cpu.SetMsr(0xFE, 0x108);
  Cpu.CpuidMtrr = false;
  EXPECT_FALSE(ProcessorHasMtrrs());
}

TEST(PhysicalAddressMasks, FollowTheReportedWidth) {
  cache_test::FakeCpu Cpu(8, 39);
  UINT64 Bits, Address;
  PhysicalAddressMasks(&Bits, &Address);
  EXPECT_EQ(Bits, (1ULL << 39) - 1);
  EXPECT_EQ(Address, (1ULL << 39) - 4096);
  // The width is reported by extended leaf 0x80000008. With the highest leaf below that, it can't
  // be asked for and 36 bits are assumed, although the fake processor was built with 39.
  Cpu.MaxExtendedLeaf = 0x80000004;
  PhysicalAddressMasks(&Bits, &Address);
  EXPECT_EQ(Bits, (1ULL << 36) - 1);
}

// Entries keep the index of their pair, so the returned count is the number of valid pairs and not
// a bound for walking the output: here it is 2 while the second valid range sits in entry 2. A
// length of zero marks an unused entry. The length follows from the lowest address bit in the
// mask: bit 30 gives 1 GiB, and a mask without address bits matches every address, hence 2^36
// bytes.
TEST(DecodeVariableMtrrs, GivesEachPairItsEntry) {
  const MtrrPair Pairs[3] = {
      {3 * GiB | UC, 0xFC0000000 | 0x800}, // bits 30 to 35 and V: [3 GiB, 4 GiB) UC
      {0x123456006, 0xFFF000000},          // V clear
      {0x6, 0x800},                        // a mask of nothing but V: the whole space
  };
  TypedRange Out[32];
  EXPECT_EQ(DecodeVariableMtrrs(Pairs, 3, (1ULL << 36) - 1, (1ULL << 36) - 4096, Out), 2u);
  EXPECT_EQ(Out[0], (TypedRange{3 * GiB, GiB, UC}));
  EXPECT_EQ(Out[1].length, 0u);
  EXPECT_EQ(Out[2], (TypedRange{0, 1ULL << 36, WB}));
  EXPECT_EQ(Out[3].length, 0u);
}

struct EffectiveCase {
  const char* Name;
  std::vector<std::pair<uint64_t, uint64_t>> Pairs; // (base, mask) from pair 0
  // Value of MSR 0x2FF: the default type in the low byte, fixed ranges enabled by bit 10 and all
  // MTRRs by bit 11. 0xC06 is both enables with WB, 0x406 lacks the main enable, 0x806 lacks the
  // fixed one.
  uint64_t DefType;
  uint64_t Address;
  uint32_t Expected;
};

class Effective : public testing::TestWithParam<EffectiveCase> {};

TEST_P(Effective, FollowsTheOverlapRules) {
  const EffectiveCase& Case = GetParam();
  cache_test::FakeCpu Cpu(8, 36);
  Cpu.SetMsr(0x2FF, Case.DefType);
  // No pair in the cases below has type WP, so that answer at 0x10000 can only come from the fixed
  // ranges.
  Cpu.SetMsr(0x250, 0x0505050505050505); // [0, 512 KiB) WP in the fixed ranges
  for (unsigned N = 0; N < Case.Pairs.size(); ++N) {
    Cpu.SetPair(N, Case.Pairs[N].first, Case.Pairs[N].second);
  }
  EXPECT_EQ(EffectiveMemoryType(Case.Address), Case.Expected);
}

// Bit 11 (0x800) makes a pair valid. The other mask bits are the address bits compared: 32 to 35
// leave a 4 GiB range, 30 to 35 a 1 GiB one.
constexpr uint64_t kWb4G = 0x6, kMask4G = 0xF00000800; // [0, 4 GiB)
constexpr uint64_t kMask1G = 0xFC0000800;              // 1 GiB
// The overlap cases put a 1 GiB range inside the 4 GiB one and ask for its first address. UC and
// WT over WB are tried in both pair orders, because there the index must not matter. WC with WB is
// an overlap the architecture leaves undefined; this function settles it by the higher index, so
// swapping the pairs swaps the answer. With the main enable clear, UC results even though both the
// default and the pair say WB.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, Effective,
    testing::Values(
        EffectiveCase{
            "UncacheableOverWriteBack", {{kWb4G, kMask4G}, {GiB | UC, kMask1G}}, 0xC06, GiB, UC},
        EffectiveCase{"UncacheableFirst", {{GiB | UC, kMask1G}, {kWb4G, kMask4G}}, 0xC06, GiB, UC},
        EffectiveCase{
            "WriteThroughOverWriteBack", {{kWb4G, kMask4G}, {GiB | WT, kMask1G}}, 0xC00, GiB, WT},
        EffectiveCase{"WriteThroughFirst", {{GiB | WT, kMask1G}, {kWb4G, kMask4G}}, 0xC00, GiB, WT},
        EffectiveCase{
            "HigherIndexOfOtherTypes", {{GiB | WC, kMask1G}, {kWb4G, kMask4G}}, 0xC00, GiB, WB},
        EffectiveCase{
            "HigherIndexWriteCombining", {{kWb4G, kMask4G}, {GiB | WC, kMask1G}}, 0xC00, GiB, WC},
        EffectiveCase{"NoPairGivesTheDefault", {{kWb4G, kMask4G}}, 0xC05, 4 * GiB, WP},
        EffectiveCase{"MtrrsDisabled", {{kWb4G, kMask4G}}, 0x406, GiB, UC},
        EffectiveCase{"FixedRangesEnabled", {{kWb4G, kMask4G}}, 0xC06, 0x10000, WP},
        EffectiveCase{"FixedRangesDisabled", {{kWb4G, kMask4G}}, 0x806, 0x10000, WB}),
    [](const testing::TestParamInfo<EffectiveCase>& Info) { return Info.param.Name; });

// The default type register still says enabled and WB here; a pair count of zero has to win over
// it.
TEST(EffectiveMemoryType, WithoutMtrrsIsUncacheable) {
  cache_test::FakeCpu Cpu(0);
  Cpu.SetMsr(0x2FF, 0xC06);
  EXPECT_EQ(EffectiveMemoryType(GiB), UC);
}

// The pairs describe [0, 2 GiB) WB and [2 GiB, 3 GiB) UC. Every byte of a fixed register is the
// type of one sub-range, so the repeated 06 makes them all WB.
MtrrImage PatternImage() {
  MtrrImage I;
  std::memset(&I, 0, sizeof(I));
  for (int K = 0; K < 11; ++K) {
    I.fixed[K] = 0x0606060606060606;
  }
  I.variable[0] = {0x6, 0xF80000800};
  I.variable[1] = {0x80000000, 0xFC0000800};
  I.defaultType = 0xC00;
  return I;
}

TEST(LoadMtrrImage, WritesInsideTheCacheDisableSequence) {
  cache_test::FakeCpu Cpu(2, 36);
  MtrrImage I = PatternImage();
  LoadMtrrImage(&I);
  // The order is the point of this list. CR0 gets its cache-disable bit before the first flush, so
  // nothing is cached again afterwards. CR4 loses bit 7 (6f8 to 678) because global translations
  // survive a CR3 write. 2ff=406 turns the MTRRs off while the ranges are half written, and the
  // image's own value goes in last, which activates them together. The second CR3 write and flush
  // drop what was held under the old types before caching returns. Only registers 200 to 203
  // appear, as the processor has two pairs.
  const std::vector<std::string> Expected = {"cli",
                                             "cr0=c0000011",
                                             "wbinvd",
                                             "cr4=678",
                                             "cr3=1000",
                                             "msr 2ff=406",
                                             "msr 250=606060606060606",
                                             "msr 258=606060606060606",
                                             "msr 259=606060606060606",
                                             "msr 268=606060606060606",
                                             "msr 269=606060606060606",
                                             "msr 26a=606060606060606",
                                             "msr 26b=606060606060606",
                                             "msr 26c=606060606060606",
                                             "msr 26d=606060606060606",
                                             "msr 26e=606060606060606",
                                             "msr 26f=606060606060606",
                                             "msr 200=6",
                                             "msr 201=f80000800",
                                             "msr 202=80000000",
                                             "msr 203=fc0000800",
                                             "msr 2ff=c00",
                                             "cr3=1000",
                                             "wbinvd",
                                             "cr0=80000011",
                                             "cr4=6f8",
                                             "sti"};
  EXPECT_EQ(Cpu.Cpu().Writes, Expected);
}

TEST(LoadMtrrImage, KeepsInterruptsOffWhenTheyWereOff) {
  cache_test::FakeCpu Cpu(2, 36);
  Cpu.Cpu().InterruptsEnabled = false;
  MtrrImage I = PatternImage();
  I.defaultType = 0x406; // E clear: the MTRRs stay disabled
  LoadMtrrImage(&I);
  // The sequence restores the earlier interrupt state instead of enabling unconditionally: a cli
  // stands where the previous test has sti.
  EXPECT_EQ(Cpu.Cpu().Writes.back(), "cli");
  EXPECT_FALSE(Cpu.Cpu().InterruptsEnabled);
  EXPECT_EQ(Cpu.Cpu().Msrs[0x2FF], 0x406u);
}

TEST(CaptureAndLoad, DoNothingWithoutVariablePairs) {
  cache_test::FakeCpu Cpu(0);
  Cpu.SetPair(0, 0x6, 0xF80000800);
  MtrrImage I = PatternImage();
  MtrrImage Before = I;
  CaptureMtrrImage(&I);
  LoadMtrrImage(&I);
  EXPECT_EQ(std::memcmp(&I, &Before, sizeof(I)), 0);
  // An empty list means that the cache-disable sequence isn't even entered: no cli, no flush.
  EXPECT_TRUE(Cpu.Cpu().Writes.empty());
}

TEST(CaptureAndLoad, StayInsideTheImageWhenTheProcessorClaimsMorePairs) {
  cache_test::FakeCpu Cpu(40);
  for (unsigned N = 0; N < 40; ++N) {
    // Each base is different, so entry 31 of the image shows which pair was captured into it.
    Cpu.SetPair(N, N << 12, 0x800);
  }
  // The image has 32 slots. Storing pair 32 or later would run past the array into whatever
  // follows, so both the default type and the guard words behind the image are checked.
  struct {
    MtrrImage Image;
    uint64_t Guard[4];
  } Block;
  std::memset(&Block, 0, sizeof(Block));
  CaptureMtrrImage(&Block.Image);
  EXPECT_EQ(Block.Image.variable[31].base, 31u << 12);
  EXPECT_EQ(Block.Image.defaultType, 0xC06u);
  EXPECT_EQ(Block.Guard[0] | Block.Guard[1] | Block.Guard[2] | Block.Guard[3], 0u);
  Cpu.Cpu().Writes.clear();
  LoadMtrrImage(&Block.Image);
  for (const std::string& Write : Cpu.Cpu().Writes) {
    // Pair N uses registers 0x200 + 2N and the next one: pair 32 starts at 0x240 and pair 39 ends
    // at 0x24F, so this prefix covers all eight surplus pairs.
    EXPECT_EQ(Write.find("msr 24"), std::string::npos) << Write; // pairs 32 and up
  }
}

} // namespace
