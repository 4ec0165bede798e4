// The update pass: its sources in order, and a pass with nothing to do.
#include "common/helpers/hob_list.h"
#include "tests/capsule_unit/capsule_fixture.h"

namespace capfake {
namespace {

// Runs the whole update pass over capsules from memory and from the disk, and checks their order
// and what the pass leaves behind. A test gathers HOBs with AddCapsuleHob and then calls UseHobs,
// which publishes the list and clears the driver's cached pointer. A HOB holds only the address of
// its capsule, so the vector must outlive RunPass.
class UpdatePass : public CapsuleTest {
protected:
  fake::HobList Hobs;
  void AddCapsuleHob(const std::vector<uint8_t>& Capsule) {
    std::vector<uint8_t> Body(16);
    Put64(Body, 0, reinterpret_cast<uint64_t>(Capsule.data()));
    Put64(Body, 8, Capsule.size());
    Hobs.Raw(0x000B, 24, Body);
  }
  void UseHobs() {
    P.UseHobs(Hobs);
    mHobList = nullptr;
  }
  const EFI_GUID Other = documented::Guid("0DDBA11A-0000-4000-8000-000000000004");
};

TEST_F(UpdatePass, WithNothingToDoSetsOnlyCapsuleMax) {
  UseHobs();
  auto Before = P.Variables;
  EXPECT_FALSE(RunPass());
  ASSERT_NE(Report(u"CapsuleMax"), nullptr);
  // With CapsuleMax taken out, an equal count shows that no other variable was added.
  P.Variables.erase({u"CapsuleMax", fake::GuidKey(documented::CapsuleReport)});
  EXPECT_EQ(P.Variables.size(), Before.size());
  EXPECT_TRUE(P.Pool.empty());
  EXPECT_EQ(Disk.OpenFiles, 0);
}

TEST_F(UpdatePass, MemoryCapsulesComeFirstInHobOrderThenTheDisk) {
  P.InstallCapsuleHandler(Other);
  // The sizes tell the sources apart: 28 header bytes plus 1, 2 or 3 give 29, 30 and 31.
  std::vector<uint8_t> First = CapsuleOf(Other, {1});
  std::vector<uint8_t> Second = CapsuleOf(Other, {2, 2});
  AddCapsuleHob(First);
  AddCapsuleHob(Second);
  UseHobs();
  SetOsIndications(0x4);
  Disk.AddFile(u"EFI\\UpdateCapsule\\disk.cap", CapsuleOf(Other, {3, 3, 3}));
  EXPECT_FALSE(RunPass());
  ASSERT_EQ(P.HandledCapsules.size(), 3u);
  EXPECT_EQ(P.HandledCapsules[0].second, 29u);
  EXPECT_EQ(P.HandledCapsules[1].second, 30u);
  EXPECT_EQ(P.HandledCapsules[2].second, 31u);
}

TEST_F(UpdatePass, AnFmpCapsuleFromMemoryEndsThePassWithAColdReset) {
  Fmp Instance;
  Instance.Type = Type;
  P.AddFmp(Instance);
  P.InstallCapsuleHandler(Other);
  std::vector<uint8_t> Fmp = FmpCapsuleOf({PayloadOf(2, Type, 0, {9, 9})});
  std::vector<uint8_t> Later = CapsuleOf(Other, {1});
  AddCapsuleHob(Fmp);
  AddCapsuleHob(Later);
  UseHobs();
  EXPECT_TRUE(RunPass());
  EXPECT_EQ(P.Resets, std::vector<EFI_RESET_TYPE>{EfiResetCold});
  EXPECT_EQ(Instance.Calls.size(), 1u);
  EXPECT_TRUE(P.HandledCapsules.empty());
  // The reset comes before CapsuleMax is written and before the later capsule is looked at.
  EXPECT_EQ(Report(u"CapsuleMax"), nullptr);
}

} // namespace
} // namespace capfake
