// Range lists: one span given one type (rests, merges, capacity, spans at the edges), and the
// overlay of decoded pairs with UC over every type and the other types over WB.
#include <gtest/gtest.h>

#include <vector>

#include "board/cache/range_list.h"
#include "tests/unit/cache/typed_range_compare.h"

namespace {

// The memory-type codes are the processor's own MTRR encodings. Values 2 and 3 are reserved there,
// hence the jump from WC to WT.
constexpr uint32_t UC = 0, WC = 1, WT = 4, WP = 5, WB = 6;
constexpr uint64_t MiB = 1ULL << 20, GiB = 1ULL << 30;

struct SetCase {
  const char* Name;
  std::vector<TypedRange> List;
  // Both are in bytes, and the span is half open: it covers [Base, Base + Length).
  uint64_t Base, Length;
  uint32_t Type;
  EFI_STATUS Status;
  std::vector<TypedRange> Expected; // empty: the list is unchanged
  // Counted in ranges, not bytes. It comes last so that a case which does not test the limit can
  // omit it.
  size_t Capacity = 66;
};

class SetRangeTypeCase : public testing::TestWithParam<SetCase> {};

TEST_P(SetRangeTypeCase, GivesTheListItsForm) {
  const SetCase& Case = GetParam();
  std::vector<TypedRange> List = Case.List;
  // The function edits the list in place, so the buffer must really hold Capacity entries before
  // the call, not just the ones in use.
  List.resize(Case.Capacity);
  UINTN Count = Case.List.size();
  EXPECT_EQ(SetRangeType(List.data(), Case.Capacity, &Count, Case.Base, Case.Length, Case.Type),
            Case.Status);
  // Cutting the buffer back to Count drops the padding. It also checks Count itself: after a
  // failure the list only equals its input if Count was left alone.
  List.resize(Count);
  EXPECT_EQ(List, Case.Expected.empty() ? Case.List : Case.Expected);
}

// Covers [0, 8 GiB) without gaps. The first case retypes [1 GiB, 3.5 GiB): the first range keeps
// its left half, the second and third vanish, and the fourth keeps [3.5 GiB, 4 GiB) as UC, so five
// ranges become four.
const std::vector<TypedRange> kFive = {{0, 2 * GiB, WB},
                                       {2 * GiB, GiB / 2, UC},
                                       {5 * GiB / 2, GiB / 2, WB},
                                       {3 * GiB, GiB, UC},
                                       {4 * GiB, 4 * GiB, WB}};
const std::vector<TypedRange> kHole = {{0, 2 * GiB, WB}, {2 * GiB, GiB, UC}, {3 * GiB, GiB, WB}};

// A span strictly inside a range of another type turns one entry into three. For kHole that means
// 3 + 2 = 5 entries, so capacity 4 must fail and 5 just suffices. The end of the last range bounds
// the list: [3.5 GiB, 7.5 GiB) is cut at 4 GiB, while a span starting at 4 GiB has nothing to
// change and is rejected.
INSTANTIATE_TEST_SUITE_P(
    Lists, SetRangeTypeCase,
    testing::Values(
        SetCase{"RightRestKeepsItsType",
                kFive,
                GiB,
                5 * GiB / 2,
                WT,
                EFI_SUCCESS,
                {{0, GiB, WB},
                 {GiB, 5 * GiB / 2, WT},
                 {7 * GiB / 2, GiB / 2, UC},
                 {4 * GiB, 4 * GiB, WB}}},
        SetCase{"AlreadyOneRangeOfTheType", kHole, GiB, GiB / 2, WB, EFI_ALREADY_STARTED, {}},
        SetCase{"BothNeighboursMerge", kHole, 2 * GiB, GiB, WB, EFI_SUCCESS, {{0, 4 * GiB, WB}}},
        // A span that begins inside a range of its own type takes that range's left rest along.
        SetCase{"LeftRestOfTheSameTypeMerges",
                {{0, 2 * GiB, WB}, {2 * GiB, 2 * GiB, UC}},
                GiB,
                2 * GiB,
                WB,
                EFI_SUCCESS,
                {{0, 3 * GiB, WB}, {3 * GiB, GiB, UC}}},
        SetCase{"RightRestOfTheSameTypeMerges",
                {{0, 2 * GiB, UC}, {2 * GiB, 2 * GiB, WB}},
                GiB,
                2 * GiB,
                WB,
                EFI_SUCCESS,
                {{0, GiB, UC}, {GiB, 3 * GiB, WB}}},
        SetCase{"SplitBeyondCapacity", kHole, GiB, MiB, UC, EFI_OUT_OF_RESOURCES, {}, 4},
        SetCase{"SplitWithinCapacity",
                kHole,
                GiB,
                MiB,
                UC,
                EFI_SUCCESS,
                {{0, GiB, WB},
                 {GiB, MiB, UC},
                 {GiB + MiB, GiB - MiB, WB},
                 {2 * GiB, GiB, UC},
                 {3 * GiB, GiB, WB}},
                5},
        SetCase{"SpanPastTheEndIsClipped",
                kHole,
                7 * GiB / 2,
                4 * GiB,
                UC,
                EFI_SUCCESS,
                {{0, 2 * GiB, WB},
                 {2 * GiB, GiB, UC},
                 {3 * GiB, GiB / 2, WB},
                 {7 * GiB / 2, GiB / 2, UC}}},
        SetCase{"SpanBeyondTheEnd", kHole, 4 * GiB, GiB, UC, EFI_INVALID_PARAMETER, {}},
        SetCase{"EmptySpan", kHole, GiB, 0, UC, EFI_INVALID_PARAMETER, {}},
        SetCase{"ListWithAGap",
                {{0, GiB, WB}, {2 * GiB, GiB, UC}},
                GiB / 2,
                GiB,
                WT,
                EFI_INVALID_PARAMETER,
                {}}),
    [](const testing::TestParamInfo<SetCase>& Info) { return Info.param.Name; });

std::vector<TypedRange> Overlay(std::vector<TypedRange> Pairs, uint32_t Default) {
  std::vector<TypedRange> List(66);
  List[0] = {0, 16 * GiB, Default};
  UINTN Count = 1;
  // EXPECT_EQ is needed here, since ASSERT_EQ does not compile in a function that returns a value.
  EXPECT_EQ(OverlayVariableMtrrs(Pairs.data(), static_cast<UINT32>(Pairs.size()), List.data(),
                                 List.size(), &Count),
            EFI_SUCCESS);
  List.resize(Count);
  return List;
}

// The default counts only where no pair applies. In the first check the UC pair keeps [0, 1 GiB),
// yet WB replaces the UC default in [1 GiB, 4 GiB).
TEST(OverlayVariableMtrrs, AppliesTheProcessorsPrecedence) {
  // UC at index 0 wins over a later WB; WT over WB in either order; empty pairs do nothing.
  EXPECT_EQ(Overlay({{0, GiB, UC}, {0, 4 * GiB, WB}, {0, 0, WT}}, UC),
            (std::vector<TypedRange>{{0, GiB, UC}, {GiB, 3 * GiB, WB}, {4 * GiB, 12 * GiB, UC}}));
  // WT has the lower index, so simply letting the later pair win would lose it. WB must be split
  // around [2 GiB, 3 GiB) instead.
  EXPECT_EQ(
      Overlay({{2 * GiB, GiB, WT}, {0, 4 * GiB, WB}}, UC),
      (std::vector<TypedRange>{
          {0, 2 * GiB, WB}, {2 * GiB, GiB, WT}, {3 * GiB, GiB, WB}, {4 * GiB, 12 * GiB, UC}}));
  // Between two other types, the higher index wins.
  EXPECT_EQ(Overlay({{0, 2 * GiB, WP}, {GiB, 2 * GiB, WC}}, WB),
            (std::vector<TypedRange>{{0, GiB, WP}, {GiB, 2 * GiB, WC}, {3 * GiB, 13 * GiB, WB}}));
}

// The first pair splits the single range into [0, 1 GiB), [1 GiB, 2 GiB) and [2 GiB, 16 GiB),
// which fills the list. The second lies inside the last of these and would need five entries.
TEST(OverlayVariableMtrrs, StopsWhenTheListIsFull) {
  std::vector<TypedRange> List(3);
  List[0] = {0, 16 * GiB, WB};
  UINTN Count = 1;
  std::vector<TypedRange> Pairs = {{GiB, GiB, UC}, {4 * GiB, GiB, UC}};
  EXPECT_EQ(OverlayVariableMtrrs(Pairs.data(), 2, List.data(), 3, &Count), EFI_OUT_OF_RESOURCES);
  // Three, not the initial one: ranges from pairs applied before the failure stay in the list.
  EXPECT_EQ(Count, 3u);
}

} // namespace
