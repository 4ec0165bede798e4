// Memory type updates of an MTRR image: the fixed-range bytes below 1 MiB, the recalculated
// pairs above, slots kept in place, the checks on the request, and an image left untouched by
// every failure.
#include <gtest/gtest.h>

#include <cstring>

#include "board/cache/image_memory_type.h"
#include "tests/unit/cache/fake_cpu.h"

namespace {

constexpr uint32_t UC = 0, WT = 4, WB = 6;
constexpr uint64_t GiB = 1ULL << 30;

// An image as its registers would hold it; the default type UC with the MTRRs off.
MtrrImage Image() {
  MtrrImage I;
  std::memset(&I, 0, sizeof(I));
  return I;
}

// The memory type of Address once the image is in the registers of the fake processor.
uint32_t TypeUnder(cache_test::FakeCpu& Cpu, const MtrrImage& I, uint64_t Address) {
  const uint32_t FixedMsrs[11] = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                                  0x26B, 0x26C, 0x26D, 0x26E, 0x26F};
  for (int K = 0; K < 11; ++K) {
    Cpu.SetMsr(FixedMsrs[K], I.fixed[K]);
  }
  for (unsigned N = 0; N < 32; ++N) {
    Cpu.SetPair(N, I.variable[N].base, I.variable[N].mask);
  }
  Cpu.SetMsr(0x2FF, I.defaultType);
  return EffectiveMemoryType(Address);
}

bool Same(const MtrrImage& A, const MtrrImage& B) {
  return std::memcmp(&A, &B, sizeof(A)) == 0;
}

TEST(SetImageMemoryType, WholeFirstTwoGibibytesWriteBack) {
  cache_test::FakeCpu Cpu(8, 36);
  MtrrImage I = Image();
  ASSERT_EQ(SetImageMemoryType(&I, 0, 2 * GiB, WB), EFI_SUCCESS);
  for (uint64_t Value : I.fixed) {
    EXPECT_EQ(Value, 0x0606060606060606u);
  }
  // One pair: [0, 2 GiB) WB with a 36-bit mask; [0, 1 MiB) UC is left to the fixed ranges.
  EXPECT_EQ(I.variable[0].base, 0x6u);
  EXPECT_EQ(I.variable[0].mask, 0xF80000800u);
  for (int N = 1; N < 32; ++N) {
    EXPECT_EQ(I.variable[N].mask, 0u);
  }
  EXPECT_EQ(I.defaultType, 0xC00u);
}

TEST(SetImageMemoryType, LegacyVideoWindowTouchesOnlyItsFixedRegister) {
  cache_test::FakeCpu Cpu(8, 36);
  MtrrImage I = Image();
  for (UINT64& Value : I.fixed) {
    Value = 0x0606060606060606;
  }
  I.variable[3] = {0x6, 0xF80000800};
  MtrrImage Before = I;
  ASSERT_EQ(SetImageMemoryType(&I, 0xA0000, 0x20000, UC), EFI_SUCCESS);
  EXPECT_EQ(I.fixed[2], 0u);
  I.fixed[2] = Before.fixed[2];
  I.defaultType &= ~0xC00ULL;
  EXPECT_TRUE(Same(I, Before));
}

TEST(SetImageMemoryType, ReproducedPairsStayInTheirSlots) {
  cache_test::FakeCpu Cpu(8, 36);
  MtrrImage I = Image();
  // [0, 2 GiB) WB in slot 1, its mask with bits above the address width that a rewrite drops.
  I.variable[1] = {0x6, 0xFFFFFFF80000800};
  ASSERT_EQ(SetImageMemoryType(&I, 4 * GiB, 2 * GiB, WB), EFI_SUCCESS);
  EXPECT_EQ(I.variable[1].mask, 0xFFFFFFF80000800u);
  EXPECT_EQ(I.variable[0].base, 4 * GiB | WB);
  EXPECT_EQ(I.variable[0].mask, 0xF80000800u);
  EXPECT_EQ(I.variable[2].mask, 0u);
}

TEST(SetImageMemoryType, TheSameTypeAgainOnlyEnablesTheMtrrs) {
  cache_test::FakeCpu Cpu(8, 36);
  MtrrImage I = Image();
  I.variable[1] = {0x6, 0xF80000800};
  MtrrImage Before = I;
  ASSERT_EQ(SetImageMemoryType(&I, GiB, GiB, WB), EFI_SUCCESS);
  EXPECT_EQ(I.defaultType, 0xC00u);
  I.defaultType = 0;
  EXPECT_TRUE(Same(I, Before));
}

TEST(SetImageMemoryType, ASpanInsideARangeOfItsTypeNeedsNoExtraPair) {
  // [2 GiB, 6 GiB) WB begins inside [0, 4 GiB) WB: the map stays one WB range [1 MiB, 6 GiB).
  cache_test::FakeCpu Cpu(2, 36);
  MtrrImage I = Image();
  I.variable[0] = {0x6, 0xF00000800};
  ASSERT_EQ(SetImageMemoryType(&I, 2 * GiB, 4 * GiB, WB), EFI_SUCCESS);
  for (uint64_t Address : {uint64_t{1} << 20, 3 * GiB, 5 * GiB}) {
    EXPECT_EQ(TypeUnder(Cpu, I, Address), WB) << std::hex << Address;
  }
  EXPECT_EQ(TypeUnder(Cpu, I, 6 * GiB), UC);
}

TEST(SetImageMemoryType, WriteThroughInsideWriteBack) {
  cache_test::FakeCpu Cpu(4, 39);
  MtrrImage I = Image();
  ASSERT_EQ(SetImageMemoryType(&I, 0x100000, 3 * GiB - 0x100000, WB), EFI_SUCCESS);
  ASSERT_EQ(SetImageMemoryType(&I, 2 * GiB, GiB / 4, WT), EFI_SUCCESS);
  EXPECT_EQ(TypeUnder(Cpu, I, 2 * GiB), WT);
  EXPECT_EQ(TypeUnder(Cpu, I, 2 * GiB + GiB / 4), WB);
  EXPECT_EQ(TypeUnder(Cpu, I, 3 * GiB), UC);
}

struct Refused {
  const char* Name;
  unsigned Vcnt;
  uint64_t Base, Length;
  uint32_t Type;
  EFI_STATUS Status;
};

class RefusedRequest : public testing::TestWithParam<Refused> {};

TEST_P(RefusedRequest, LeavesTheImageUntouched) {
  const Refused& Case = GetParam();
  cache_test::FakeCpu Cpu(Case.Vcnt, 36);
  MtrrImage I = Image();
  I.fixed[1] = 0x0606060606060606;
  I.variable[0] = {0x6, 0xF80000800};
  MtrrImage Before = I;
  EXPECT_EQ(SetImageMemoryType(&I, Case.Base, Case.Length, Case.Type), Case.Status);
  EXPECT_TRUE(Same(I, Before));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequest,
    testing::Values(
        Refused{"LengthZero", 8, GiB, 0, UC, EFI_INVALID_PARAMETER},
        Refused{"NotAMemoryType", 8, GiB, GiB, 2, EFI_INVALID_PARAMETER},
        Refused{"BaseOffThePageGrid", 8, GiB + 0x800, GiB, UC, EFI_UNSUPPORTED},
        Refused{"EndOnePageBeyondTheWidth", 8, (1ULL << 36) - GiB, GiB + 0x1000, UC,
                EFI_UNSUPPORTED},
        Refused{"OffTheSixteenKibibyteUnit", 8, 0x9F000, 0x21000, UC, EFI_UNSUPPORTED},
        Refused{"OffTheFourKibibyteUnitAtTheEnd", 8, 0xC0000, 0x800, UC, EFI_UNSUPPORTED},
        Refused{"MorePairsThanTheProcessorHas", 1, 4 * GiB, 2 * GiB, WB, EFI_OUT_OF_RESOURCES},
        Refused{"NoMtrrs", 0, GiB, GiB, UC, EFI_UNSUPPORTED}),
    [](const testing::TestParamInfo<Refused>& Info) { return Info.param.Name; });

TEST(SetImageMemoryType, AcceptsAnEndAtTheTopOfTheAddressSpace) {
  cache_test::FakeCpu Cpu(8, 36);
  MtrrImage I = Image();
  EXPECT_EQ(SetImageMemoryType(&I, (1ULL << 36) - GiB, GiB, WB), EFI_SUCCESS);
  EXPECT_EQ(TypeUnder(Cpu, I, (1ULL << 36) - 0x1000), WB);
}

} // namespace
