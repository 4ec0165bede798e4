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
}

TEST_F(Backup, TheNextPassReplaysABackupThatOutlivedItsBoot) {
  std::vector<uint8_t> C = Capsule(100);
  Disk.AddFile(u"CapUptBkTemp", C);
  EXPECT_TRUE(RunPass());
  ASSERT_EQ(Instance.Calls.size(), 1u);
  EXPECT_TRUE(Disk.WriteSizes.empty()); // delivered with no backup wanted
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
  // its record names no file
  EXPECT_EQ(Report(u"Capsule0000")->Data.size(), 72u);
}

TEST_F(Backup, AnOlderLongerBackupIsOverwrittenFromItsStartAndDeliveredByItsHeader) {
  std::vector<uint8_t> C = Capsule(100);
  std::vector<uint8_t> Old(C.size() + 500, 0x77);
  Disk.AddFile(u"CapUptBkTemp", Old);
  mBackupFileSystem = DiskHandle;
  SaveCapsuleBackup(C.data(), C.size());
  const auto& Now = Disk.Data(u"CapUptBkTemp");
  ASSERT_EQ(Now.size(), Old.size());
  EXPECT_TRUE(std::equal(C.begin(), C.end(), Now.begin()));
  VOID* Loaded;
  UINTN Size;
  ASSERT_EQ(LoadCapsuleBackup(&Loaded, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, Old.size());
  PoolFree(Loaded);
  EXPECT_TRUE(RunPass());
  ASSERT_EQ(Instance.Calls.size(), 1u);
  EXPECT_EQ(Instance.Calls[0].Image, std::vector<uint8_t>(100, 0x42));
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

TEST_F(Backup, ANonFmpCapsuleFromMemoryIsNotBackedUp) {
  const EFI_GUID Other = documented::Guid("0DDBA11A-0000-4000-8000-000000000003");
  std::vector<uint8_t> C = CapsuleOf(Other, {1, 2, 3});
  UseCapsuleHob(C);
  EXPECT_FALSE(RunPass());
  EXPECT_FALSE(Disk.Has(u"CapUptBkTemp"));
}

} // namespace
} // namespace capfake
