// GUID HOB lookup and the bounded walk: first match, no list, and lists that lie about lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/helpers/guid_hob.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

// Checks GUID HOB lookup by building small lists, installing them in the fake configuration table
// and reading back a marker byte from the HOB that was found. Most lists are table cases, several
// with false lengths or an early end; separate tests cover a missing list, a missing or misleading
// hand-off HOB, and walking on past the first match. Each list must outlive its lookup, since the
// table points into its bytes.
constexpr EFI_GUID kWanted = {0xA1B2C3D4, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kWanted in the last byte alone, so a comparison that stops short would match it.
constexpr EFI_GUID kOther = {0xA1B2C3D4, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};

// The byte that tells which of the wanted HOBs was found, or -1 for none.
int FoundMarker() {
  // The lookup result goes on unchecked, so a miss must give a reader whose first read fails; that
  // becomes -1.
  BOUNDED_READER Data = GuidHobData(FindGuidHob(&kWanted));
  UINT8 Marker;
  return ReaderRead8(&Data, 0, &Marker) ? Marker : -1;
}

struct ListCase {
  const char* Name;
  std::function<void*(fake::HobList&)> Build;
  int Expected;
};

const ListCase kLists[] = {
    {"FirstOfTwo",
     [](fake::HobList& L) {
       return L.Guid(kOther, {9}).Guid(kWanted, {1}).Guid(kWanted, {2}).Finish();
     },
     1},
    {"NoMatch", [](fake::HobList& L) { return L.Guid(kOther, {9}).Finish(); }, -1},
    {"ZeroLengthHobEndsTheWalk",
     [](fake::HobList& L) { return L.Raw(7, 0).Guid(kWanted, {1}).Finish(); }, -1},
    {"HobShorterThanItsHeaderEndsTheWalk",
     [](fake::HobList& L) { return L.Raw(7, 4).Guid(kWanted, {1}).Finish(); }, -1},
    {"GuidHobTooShortForItsNameIsPassedOver",
     [](fake::HobList& L) {
       // Half a name that matches so far, then the next record.
       const auto* Name = reinterpret_cast<const uint8_t*>(&kWanted);
       // The record is 8 header bytes plus 8 name bytes, where a whole name needs 24. Comparing
       // all 16 name bytes would run into the next record, which is the one that must be found.
       return L.Raw(4, 16, {Name, Name + 8}).Guid(kWanted, {3}).Finish();
     },
     3},
    {"EndOfListStopsTheWalk",
     [](fake::HobList& L) { return L.Raw(0xFFFF, 8).Guid(kWanted, {1}).Finish(); }, -1},
    {"HobReachingPastTheHandoffEndIsNotRead",
     [](fake::HobList& L) { return L.GuidWithLength(kWanted, {1}, 16).Finish(); }, -1},
};

class FindGuidHobIn : public testing::TestWithParam<ListCase> {};

TEST_P(FindGuidHobIn, FindsTheFirstWellFormedMatch) {
  fake::Firmware Firmware;
  fake::HobList List;
  Firmware.InstallConfigurationTable(EFI_HOB_LIST_GUID, GetParam().Build(List));
  EXPECT_EQ(FoundMarker(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, FindGuidHobIn, testing::ValuesIn(kLists),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FindGuidHob, FindsNothingWithoutAHobList) {
  fake::Firmware Firmware;
  EXPECT_EQ(HobListHead(), nullptr);
  EXPECT_EQ(FindGuidHob(&kWanted), nullptr);
}

TEST(FindGuidHob, WorksOnAListWithoutHandoffHob) {
  fake::Firmware Firmware;
  fake::HobList List(false);
  // With no hand-off HOB there is no end address, so only the end record closes this list.
  Firmware.InstallConfigurationTable(EFI_HOB_LIST_GUID, List.Guid(kWanted, {5}).Finish());
  EXPECT_EQ(FoundMarker(), 5);
}

// Stock firmware installs a copy of the list whose hand-off HOB still points at the original.
TEST(FindGuidHob, AHandoffHobWhoseEndLiesElsewhereIsWalkedByItsRecords) {
  fake::Firmware Firmware;
  fake::HobList List;
  auto* Head = static_cast<uint8_t*>(List.Guid(kWanted, {1}).Finish());
  // Eight bytes in is still inside the hand-off HOB. Used as the limit, it would hide the wanted
  // record.
  uint64_t Bogus = reinterpret_cast<uintptr_t>(Head) + 8;
  std::memcpy(Head + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList), &Bogus, 8);
  Firmware.InstallConfigurationTable(EFI_HOB_LIST_GUID, Head);
  EXPECT_EQ(FoundMarker(), 1);
}

TEST(HobWalkNextGuid, LaterMatchesAreReachedByWalkingOn) {
  fake::Firmware Firmware;
  fake::HobList List;
  // The two matches carry one and two data bytes, so the sizes alone show which were reached and
  // in what order.
  void* Head = List.Guid(kWanted, {1}).Guid(kOther, {9}).Guid(kWanted, {2, 2}).Finish();
  HOB_WALK Walk;
  HOB_RECORD Record;
  BOUNDED_READER Data;
  HobWalkStart(&Walk, Head);
  std::vector<size_t> Sizes;
  while (HobWalkNextGuid(&Walk, &kWanted, &Record, &Data)) {
    Sizes.push_back(Data.Size);
  }
  EXPECT_EQ(Sizes, (std::vector<size_t>{1, 2}));
  EXPECT_FALSE(HobWalkNext(&Walk, &Record)) << "an ended walk stays ended";
}

} // namespace
