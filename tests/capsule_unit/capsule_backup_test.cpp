// The backup file: saved in 4096-byte pieces for capsules from memory, replayed by the next
// pass, deleted before the reset; short and undeletable backups are not delivered.
#include "capsule/process_capsule.h"
#include "common/helpers/hob_list.h"
#include "tests/capsule_unit/capsule_fixture.h"

namespace capfake {
namespace {

class Backup : public CapsuleTest {
protected:
  Fmp Instance;
  fake::HobList Hobs;
  Backup() {
    Instance.Type = Type;
    P.AddFmp(Instance);
    P.UseHobs(Hobs); // the backup is looked at only when there is a HOB list
  }
  void UseCapsuleHob(const std::vector<uint8_t>& Capsule) {
    Hobs = fake::HobList();
    std::vector<uint8_t> Body(16);
    Put64(Body, 0, reinterpret_cast<uint64_t>(Capsule.data()));
    Put64(Body, 8, Capsule.size());
    Hobs.Raw(0x000B, 24, Body);
    P.Configuration.clear();
    P.UseHobs(Hobs);
    mHobList = nullptr;
  }
  std::vector<uint8_t> Capsule(size_t ImageSize) {
    return FmpCapsuleOf({PayloadOf(2, Type, 0, std::vector<uint8_t>(ImageSize, 0x42))});
  }
};

TEST_F(Backup, SavesInPiecesOf4096Bytes) {
  std::vector<uint8_t> Data(10000, 0x33);
  mBackupFileSystem = DiskHandle;
  EXPECT_EQ(SaveCapsuleBackup(Data.data(), Data.size()), EFI_SUCCESS);
  EXPECT_EQ(Disk.WriteSizes, (std::vector<size_t>{4096, 4096, 1808}));
  EXPECT_EQ(Disk.Data(u"CapUptBkTemp"), Data);
  EXPECT_EQ(Disk.OpenFiles, 0);
  // a Write that reports no progress ends the save instead of repeating for ever
  Disk.WriteStalls = true;
  Disk.WriteSizes.clear();
  EXPECT_EQ(SaveCapsuleBackup(Data.data(), Data.size()), EFI_DEVICE_ERROR);
  EXPECT_EQ(Disk.WriteSizes.size(), 1u);
  EXPECT_EQ(Disk.OpenFiles, 0);
}

TEST_F(Backup, ACapsuleFromMemoryIsBackedUpDeliveredAndItsBackupDeleted) {
  std::vector<uint8_t> C = Capsule(100);
  UseCapsuleHob(C);
  EXPECT_TRUE(RunPass());
  EXPECT_EQ(Instance.Calls.size(), 1u);
  EXPECT_EQ(Disk.WriteSizes, std::vector<size_t>{C.size()}); // saved before delivery
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
  EXPECT_TRUE(P.Pool.empty());
}

TEST_F(Backup, TheNextPassReplaysABackupThatOutlivedItsBoot) {
  std::vector<uint8_t> C = Capsule(100);
  Disk.AddFile(u"CapUptBkTemp", C);
  EXPECT_TRUE(RunPass());
  ASSERT_EQ(Instance.Calls.size(), 1u);
  EXPECT_TRUE(Disk.WriteSizes.empty()); // delivered with no backup wanted
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
  EXPECT_TRUE(P.Pool.empty()) << "the replayed copy is freed before the reset";
  // its record names no file
  EXPECT_EQ(Report(u"Capsule0000")->Data.size(), 72u);
}

// No stale bytes of an older, longer backup can follow a new one, whole or torn.
TEST_F(Backup, ASaveOverAnOlderLongerBackupLeavesNoStaleTail) {
  std::vector<uint8_t> C = Capsule(5000); // two pieces
  std::vector<uint8_t> Old = Capsule(9000);
  Disk.AddFile(u"CapUptBkTemp", Old);
  mBackupFileSystem = DiskHandle;
  EXPECT_EQ(SaveCapsuleBackup(C.data(), C.size()), EFI_SUCCESS);
  EXPECT_EQ(Disk.Data(u"CapUptBkTemp"), C);
  EXPECT_EQ(Disk.WriteSizes, (std::vector<size_t>{4096, C.size() - 4096}));
  // torn after its first piece: what is left is shorter than its header, so never delivered
  Disk.AddFile(u"CapUptBkTemp", Old);
  Disk.WritesBeforeFailure = 1;
  EXPECT_EQ(SaveCapsuleBackup(C.data(), C.size()), EFI_DEVICE_ERROR);
  EXPECT_EQ(Disk.Data(u"CapUptBkTemp").size(), 4096u);
  Disk.WritesBeforeFailure = -1;
  EXPECT_FALSE(RunPass());
  EXPECT_TRUE(Instance.Calls.empty());
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
  EXPECT_TRUE(P.Pool.empty());
}

// A backup is exactly what a save wrote; one longer than its header is not what was saved.
TEST_F(Backup, ABackupLongerThanItsHeaderIsDeletedUndelivered) {
  std::vector<uint8_t> C = Capsule(100);
  C.resize(C.size() + 500, 0x77);
  Disk.AddFile(u"CapUptBkTemp", C);
  EXPECT_FALSE(RunPass());
  EXPECT_TRUE(Instance.Calls.empty());
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
}

TEST_F(Backup, AnEmptyBackupStaysAndAShortOneIsDeletedUndelivered) {
  Disk.AddFile(u"CapUptBkTemp", {});
  EXPECT_FALSE(RunPass());
  EXPECT_TRUE(Disk.Has(u"CapUptBkTemp"));
  std::vector<uint8_t> C = Capsule(100);
  C.resize(C.size() - 10); // a save cut short
  Disk.AddFile(u"CapUptBkTemp", C);
  EXPECT_FALSE(RunPass());
  EXPECT_TRUE(Instance.Calls.empty());
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
  EXPECT_TRUE(P.Pool.empty());
}

// Delivering a backup that cannot be deleted would reset the platform at every boot.
TEST_F(Backup, ABackupThatCannotBeDeletedIsNotDelivered) {
  std::vector<uint8_t> C = Capsule(100);
  Disk.AddFile(u"CapUptBkTemp", C, 0x01); // read-only
  EXPECT_FALSE(RunPass());
  Disk.Nodes[u"CapUptBkTemp"].Attribute = 0;
  Disk.WriteProtected = true; // the medium became write-protected after the save
  EXPECT_FALSE(RunPass());
  EXPECT_TRUE(Instance.Calls.empty());
  EXPECT_TRUE(P.Resets.empty());
  EXPECT_TRUE(Disk.Has(u"CapUptBkTemp"));
}

// A backup replayed is delivered at most once: before its copy is handed over it is deleted or,
// when Delete only warns, its header is blanked; one that can be neither is not handed over,
// so no boot replays it again.
TEST_F(Backup, AReplayedBackupIsDeliveredAtMostOnce) {
  const EFI_GUID Other = documented::Guid("0DDBA11A-0000-4000-8000-000000000005");
  P.InstallCapsuleHandler(Other);
  struct Case {
    const char* What;
    std::vector<uint8_t> Capsule;
    bool DeleteFails;
    bool WritesFail;
    size_t Deliveries; // over three boots
  };
  const Case Cases[] = {
      {"FMP capsule", Capsule(100), false, false, 1},
      {"FMP capsule, Delete warns", Capsule(100), true, false, 1},
      {"FMP capsule, Delete warns, writes fail", Capsule(100), true, true, 0},
      {"other capsule", CapsuleOf(Other, {1, 2, 3}), false, false, 1},
      {"other capsule, Delete warns", CapsuleOf(Other, {1, 2, 3}), true, false, 1},
      {"other capsule, Delete warns, writes fail", CapsuleOf(Other, {1, 2, 3}), true, true, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Instance.Calls.clear();
    P.HandledCapsules.clear();
    P.Resets.clear();
    Disk.AddFile(u"CapUptBkTemp", C.Capsule);
    Disk.DeleteFails = C.DeleteFails;
    Disk.WritesBeforeFailure = C.WritesFail ? 0 : -1;
    for (int Boot = 0; Boot < 3; Boot++) {
      RunPass();
      ForgetDriverState();
      EXPECT_TRUE(P.Pool.empty()) << "boot " << Boot;
    }
    EXPECT_EQ(Instance.Calls.size() + P.HandledCapsules.size(), C.Deliveries);
    EXPECT_LE(P.Resets.size(), 1u);
    EXPECT_EQ(Disk.Has(u"CapUptBkTemp"), C.DeleteFails);
    Disk.DeleteFails = false;
    Disk.WritesBeforeFailure = -1;
    Disk.Nodes.erase(u"CapUptBkTemp");
  }
}

// After a delivery from memory the backup must go (deleted, or its header blanked); when it can
// do neither, the platform is not reset (the next boot would replay it) and the failure is
// recorded after the payload's record.
TEST_F(Backup, ABackupThatCannotBeRemovedAfterDeliveryStopsTheReset) {
  struct Case {
    const char* What;
    bool DeleteFails;
    bool WritesFailAfterSave;
    bool OpenWriteProtected;
    EFI_STATUS Recorded; // EFI_SUCCESS: harmless, so the reset follows and nothing is recorded
  };
  const Case Cases[] = {
      {"Delete warns, header blanked", true, false, false, EFI_SUCCESS},
      {"Delete warns, writes fail", true, true, false, EFI_ACCESS_DENIED},
      {"Open write-protected", false, false, true, EFI_WRITE_PROTECTED},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::erase_if(P.Variables, [](const auto& V) {
      return V.first.second == fake::GuidKey(documented::CapsuleReport);
    });
    P.Resets.clear();
    Instance.Calls.clear();
    Disk.Nodes.erase(u"CapUptBkTemp");
    std::vector<uint8_t> Bytes = Capsule(100);
    UseCapsuleHob(Bytes);
    Disk.DeleteFails = C.DeleteFails;
    Disk.WritesBeforeFailure = C.WritesFailAfterSave ? 1 : -1;
    bool Saved = false;
    Disk.OpenFault = [&](const std::u16string& Path, UINT64 Mode) -> EFI_STATUS {
      if (Path != u"CapUptBkTemp" || !C.OpenWriteProtected)
        return EFI_SUCCESS;
      if ((Mode & EFI_FILE_MODE_CREATE) != 0) {
        Saved = true;
        return EFI_SUCCESS;
      }
      return Saved && (Mode & EFI_FILE_MODE_WRITE) != 0 ? EFI_WRITE_PROTECTED : EFI_SUCCESS;
    };
    bool Harmless = C.Recorded == EFI_SUCCESS;
    EXPECT_EQ(RunPass(), Harmless);
    EXPECT_EQ(P.Resets.size(), Harmless ? 1u : 0u);
    EXPECT_EQ(Instance.Calls.size(), 1u);
    EXPECT_EQ(Status(Report(u"Capsule0000")), EFI_SUCCESS);
    if (Harmless) {
      EXPECT_EQ(Report(u"Capsule0001"), nullptr);
      EXPECT_EQ(Disk.Data(u"CapUptBkTemp"), [&] {
        std::vector<uint8_t> Blanked = Bytes;
        std::fill(Blanked.begin(), Blanked.begin() + 28, 0);
        return Blanked;
      }()) << "only its header blanked";
    } else {
      ASSERT_NE(Report(u"Capsule0001"), nullptr);
      EXPECT_EQ(Status(Report(u"Capsule0001")), C.Recorded);
    }
    EXPECT_TRUE(P.Pool.empty());
    ForgetDriverState();
    Disk.OpenFault = nullptr;
    Disk.DeleteFails = false;
    Disk.WritesBeforeFailure = -1;
  }
}

TEST_F(Backup, ANonFmpCapsuleFromMemoryIsNotBackedUp) {
  const EFI_GUID Other = documented::Guid("0DDBA11A-0000-4000-8000-000000000003");
  std::vector<uint8_t> C = CapsuleOf(Other, {1, 2, 3});
  UseCapsuleHob(C);
  EXPECT_FALSE(RunPass());
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
}

} // namespace
} // namespace capfake
