// The variable-MTRR calculation on the maps whose exact output is documented, its scratch and
// output limits, and the path search when no path exists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/cache/mtrr_block.h"
#include "board/cache/mtrr_calculate.h"
#include "tests/unit/cache/typed_range_compare.h"

namespace {

// These are the x86 MTRR type encodings. Where settings overlap, UC wins over any other type and
// WT wins over WB, which is why an expected list below can lay a small block over a larger one.
constexpr uint32_t UC = 0, WT = 4, WB = 6;
constexpr uint64_t MiB = 1ULL << 20, GiB = 1ULL << 30;

// Holds what one call gave back. ScratchSize goes in as the bytes offered and comes out as the
// call left it, so a test can read the reported need from it.
struct Result {
  EFI_STATUS Status;
  std::vector<TypedRange> Settings;
  UINTN ScratchSize;
};

// The defaults, 64 settings and 0x4000 bytes of scratch, suit the documented maps; the limit tests
// pass their own values.
Result Calculate(uint32_t Default, uint64_t A0, std::vector<TypedRange> Map, UINTN Capacity = 64,
                 UINTN ScratchSize = 0x4000) {
  // Whole 64-bit words keep the scratch aligned, and the size is rounded up: 16385 bytes need 2049
  // words. The call is still told the exact byte count, so a limit one byte off can be tested.
  std::vector<uint64_t> Scratch((ScratchSize + 7) / 8);
  std::vector<TypedRange> Out(Capacity);
  UINTN Count = 0;
  Result R;
  R.ScratchSize = ScratchSize;
  R.Status = CalculateVariableMtrrs(Default, A0, Map.data(), Map.size(), Scratch.data(),
                                    &R.ScratchSize, Out.data(), Capacity, &Count);
  // Count starts at zero, so a call that fails without setting it yields an empty list. A count
  // above Capacity would run past the end of Out.
  R.Settings.assign(Out.begin(), Out.begin() + Count);
  return R;
}

// The ranges join without gaps from 0 to 512 GiB, and neighbours differ in type. The UC holes
// inside write-back memory are the first MiB and [2 GiB, 4 GiB).
const std::vector<TypedRange> kTwoHoles = {{0, MiB, UC},
                                           {MiB, 2 * GiB - MiB, WB},
                                           {2 * GiB, 2 * GiB, UC},
                                           {4 * GiB, 2 * GiB, WB},
                                           {6 * GiB, 506 * GiB, UC}};

struct DocumentedCase {
  const char* Name;
  uint32_t Default;
  std::vector<TypedRange> Map;
  std::vector<TypedRange> Expected;
};

class DocumentedOutput : public testing::TestWithParam<DocumentedCase> {};

// The comparison is element by element, so the order of the settings counts as well as their
// content. 2^38 is half of the 2^39 space that most of these maps fill.
TEST_P(DocumentedOutput, IsReproducedExactly) {
  const DocumentedCase& Case = GetParam();
  Result R = Calculate(Case.Default, 1ULL << 38, Case.Map);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(R.Settings, Case.Expected);
}

// Each block is as long as its base is high, so it ends where the next begins. Doubling from 1 MiB
// to 1 GiB gives eleven blocks, which together cover [1 MiB, 2 GiB).
std::vector<TypedRange> ElevenLeadingBlocks() {
  std::vector<TypedRange> Blocks;
  for (uint64_t Base = MiB; Base < 2 * GiB; Base *= 2) {
    Blocks.push_back({Base, Base, WB});
  }
  return Blocks;
}

// The two kTwoHoles cases show what the default type changes. Under UC, three settings are enough:
// two WB blocks and a UC block over the first MiB. Under WB, the UC ranges are what must be
// covered, and [6 GiB, 512 GiB) splits into aligned blocks of 2, 8, 16, 32, 64, 128 and 256 GiB.
// Names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Maps, DocumentedOutput,
    testing::Values(
        DocumentedCase{"Empty", UC, {}, {}},
        DocumentedCase{"LeadingBlocks",
                       UC,
                       {{MiB, 2 * GiB - MiB, WB}, {2 * GiB, (1ULL << 39) - 2 * GiB, UC}},
                       ElevenLeadingBlocks()},
        DocumentedCase{"DefaultUncacheable",
                       UC,
                       kTwoHoles,
                       {{4 * GiB, 2 * GiB, WB}, {0, 2 * GiB, WB}, {0, MiB, UC}}},
        DocumentedCase{"DefaultWriteBack",
                       WB,
                       kTwoHoles,
                       {{128 * GiB, 128 * GiB, UC},
                        {64 * GiB, 64 * GiB, UC},
                        {32 * GiB, 32 * GiB, UC},
                        {16 * GiB, 16 * GiB, UC},
                        {8 * GiB, 8 * GiB, UC},
                        {6 * GiB, 2 * GiB, UC},
                        {2 * GiB, 2 * GiB, UC},
                        {0, MiB, UC},
                        {256 * GiB, 256 * GiB, UC}}},
        DocumentedCase{"WriteThroughOverWriteBack",
                       UC,
                       {{0, 2 * GiB, WB},
                        {2 * GiB, 256 * MiB, WT},
                        {2 * GiB + 256 * MiB, GiB - 256 * MiB, WB},
                        {3 * GiB, 509 * GiB, UC}},
                       {{2 * GiB, GiB, WB}, {2 * GiB, 256 * MiB, WT}, {0, 2 * GiB, WB}}},
        // The highest block the input form admits: one leading block that ends at 2^63 and
        // nothing after it.
        DocumentedCase{"EndingAtTwoToThe63",
                       UC,
                       {{1ULL << 62, 1ULL << 62, WB}},
                       {{1ULL << 62, 1ULL << 62, WB}}}),
    [](const testing::TestParamInfo<DocumentedCase>& Info) { return Info.param.Name; });

// With a UC default this map needs three settings. Two places must therefore fail, while exactly
// three must succeed, which shows that the limit is inclusive.
TEST(CalculateVariableMtrrs, OutputCapacityIsHonoured) {
  EXPECT_EQ(Calculate(UC, 1ULL << 38, kTwoHoles, 2).Status, EFI_OUT_OF_RESOURCES);
  Result Three = Calculate(UC, 1ULL << 38, kTwoHoles, 3);
  EXPECT_EQ(Three.Status, EFI_SUCCESS);
  EXPECT_EQ(Three.Settings.size(), 3u);
}

// 110 alternating 4 KiB ranges and a tail of two vertices: one block of 112 vertices plus the
// closing one, 16385 bytes of scratch.
std::vector<TypedRange> BlockOf113Vertices() {
  std::vector<TypedRange> Map;
  // The types alternate so that no two neighbours could be merged. The last of these ranges, K =
  // 109, is UC and ends at 0x6E000.
  for (uint64_t K = 0; K < 110; ++K) {
    Map.push_back({K * 0x1000, 0x1000, K % 2 == 0 ? WB : UC});
  }
  // This WB tail is 0x12000 long and splits into two aligned blocks, 0x2000 at 0x6E000 and 0x10000
  // at 0x70000, hence its two vertices.
  Map.push_back({110 * 0x1000, 0x80000 - 110 * 0x1000, WB});
  Map.push_back({0x80000, (1ULL << 39) - 0x80000, UC});
  return Map;
}

// The need is one byte more than the 0x4000 offered. It equals 113 × 113 + 113 × 32, the first
// term being one weight byte per pair of vertices.
TEST(CalculateVariableMtrrs, BlockBeyondScratchReportsItsNeed) {
  Result R = Calculate(UC, 0x80000, BlockOf113Vertices(), 64, 0x4000);
  EXPECT_EQ(R.Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(R.ScratchSize, 16385u);
  // Only the complaint about scratch has to go away here; the test leaves open which other status
  // the call returns.
  Result Enough = Calculate(UC, 0x80000, BlockOf113Vertices(), 64, 16385);
  EXPECT_NE(Enough.Status, EFI_BUFFER_TOO_SMALL);
}

// The default type and the alignment are those of the accepted maps, so the list itself is what
// gets refused. A range may end at 2^63, as the documented cases show, but not beyond it.
TEST(CalculateVariableMtrrs, RefusesListsNotOfTheInputForm) {
  const std::vector<std::vector<TypedRange>> Bad = {
      {{0, GiB, WB}, {2 * GiB, GiB, UC}},           // a gap
      {{0, GiB, WB}, {GiB, GiB, WB}},               // equal neighbours
      {{0, GiB, WB}, {GiB, 0, UC}},                 // an empty range
      {{0, GiB, 3}},                                // not a memory type
      {{0, 1ULL << 63, WB}, {1ULL << 63, GiB, UC}}, // beyond 2^63
  };
  for (const auto& Map : Bad) {
    EXPECT_EQ(Calculate(UC, 1ULL << 38, Map).Status, EFI_INVALID_PARAMETER);
  }
}

TEST(ShortestMtrrPath, WithoutAPathMarksNothingOutsideTheVertices) {
  // Three vertices and a guard record just past them; no edge leaves vertex 0.
  struct {
    BlockVertex Vertices[4];
    // One weight byte for each ordered pair of the three vertices.
    UINT8 Weights[9];
  } Scratch;
  std::memset(&Scratch, 0, sizeof(Scratch));
  // This must follow the clearing of the whole structure, which would otherwise wipe the guard
  // pattern.
  std::memset(&Scratch.Vertices[3], 0xA5, sizeof(BlockVertex));
  BlockGraph Graph = {UC, 1ULL << 38, nullptr, 0, 3, Scratch.Vertices, Scratch.Weights};
  for (int X = 0; X < 3; ++X) {
    for (int Y = 0; Y < 3; ++Y) {
      // With vertices numbered upwards, the forward edges 0-1, 0-2 and 1-2 are all absent, so
      // vertex 2 cannot be reached from vertex 0.
      Graph.W(X, Y) = Y <= X ? 0 : MTRR_NO_EDGE;
    }
  }
  // Besides returning false, the search must leave the unreachable vertices unmarked. A write
  // through index 3, one past the last vertex, would show up in the guard.
  EXPECT_FALSE(ShortestMtrrPath(&Graph, 0, 2, FALSE));
  EXPECT_EQ(Scratch.Vertices[1].visited, 0);
  EXPECT_EQ(Scratch.Vertices[2].visited, 0);
  UINT8 Guard[sizeof(BlockVertex)];
  std::memset(Guard, 0xA5, sizeof(Guard));
  EXPECT_EQ(std::memcmp(&Scratch.Vertices[3], Guard, sizeof(Guard)), 0);
}

} // namespace
