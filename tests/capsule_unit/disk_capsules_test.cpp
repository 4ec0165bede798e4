// The boot device's file system, the OsIndications gate, the capsule files of the directory and
// the flash-image hand-off.
#include "capsule/flash_image_handoff.h"
#include "tests/capsule_unit/capsule_fixture.h"

namespace capfake {
namespace {

// Runs the driver against the fake platform to see which volume it takes as the boot device and
// what it does with the files in that volume's EFI\UpdateCapsule directory. The first group writes
// boot variables and asks FindBootFileSystem directly. The second sets OsIndications, adds files,
// runs a pass and then reads the traces it left: handled capsules, remaining files, variables,
// resets and pool. A pass clears the bit that allows the scan, so a test that wants a second scan
// has to set it again.
class BootFileSystem : public CapsuleTest {};

// The fixture's BootOrder names Boot0001 throughout the first step, so finding the other disk
// shows that BootNext wins. Once BootNext is erased the same BootOrder decides again. With neither
// variable there is no boot device.
TEST_F(BootFileSystem, BootNextDecidesElseTheFirstBootOrderEntryAlone) {
  Volume Other;
  EFI_HANDLE OtherHandle = P.AddDisk(Other, PathOf({HardDriveNode(5)}));
  P.SetVariable(u"Boot0005", documented::GlobalVariable, LoadOptionOf(PathOf({HardDriveNode(5)})));
  P.SetVariable(u"BootNext", documented::GlobalVariable, U16List({5}));
  EXPECT_EQ(FindBootFileSystem(), OtherHandle);

  P.Variables.erase({u"BootNext", fake::GuidKey(documented::GlobalVariable)});
  EXPECT_EQ(FindBootFileSystem(), DiskHandle);

  // Boot0003 leads nowhere; Boot0001 would, but is not looked at
  P.SetVariable(u"BootOrder", documented::GlobalVariable, U16List({3, 1}));
  P.SetVariable(u"Boot0003", documented::GlobalVariable, LoadOptionOf(PathOf({HardDriveNode(9)})));
  EXPECT_EQ(FindBootFileSystem(), nullptr);
  P.Variables.erase({u"BootOrder", fake::GuidKey(documented::GlobalVariable)});
  EXPECT_EQ(FindBootFileSystem(), nullptr);
}

// This option holds the volume's whole path from its first hardware node on, unlike the fixture's
// Boot0001, which holds only a hard-drive node that has to be matched against the disks.
TEST_F(BootFileSystem, AFullDevicePathGoesThroughLocateDevicePath) {
  Volume Usb;
  std::vector<uint8_t> UsbNode = {0x03, 0x05, 0x06, 0x00, 0x02, 0x00};
  std::vector<uint8_t> Path = PathOf({{0x01, 0x01, 0x06, 0x00, 0x00, 0x14}, UsbNode});
  EFI_HANDLE UsbHandle = P.AddDisk(Usb, Path);
  P.SetVariable(u"Boot0001", documented::GlobalVariable, LoadOptionOf(Path));
  EXPECT_EQ(FindBootFileSystem(), UsbHandle);
}

TEST_F(BootFileSystem, AMalformedBootOptionLeadsNowhereWithoutReadingPastIt) {
  std::vector<uint8_t> Good = LoadOptionOf(PathOf({HardDriveNode(1)}));
  std::vector<uint8_t> NoNul = {1, 0, 0, 0, 46, 0, 'D', 0, 'i', 0}; // Description never ends
  std::vector<uint8_t> LongList = Good;
  Put16(LongList, 4, static_cast<uint16_t>(Good.size())); // FilePathListLength past the end
  // The node gives its length as 2, less than the 4 bytes of its own type and length fields, so a
  // walk that trusted it would land inside the same node.
  std::vector<uint8_t> ShortNode = LoadOptionOf({0x04, 0x01, 0x02, 0x00, 0x7F, 0xFF, 4, 0});
  // A complete 6-byte node with no end node after it: the walk has to stop at the end of the path
  // list rather than wait for a terminator.
  std::vector<uint8_t> NoEnd = LoadOptionOf({0x01, 0x01, 0x06, 0x00, 0x00, 0x14});
  for (const auto& Option : {NoNul, LongList, ShortNode, NoEnd}) {
    P.SetVariable(u"Boot0001", documented::GlobalVariable, Option);
    EXPECT_EQ(FindBootFileSystem(), nullptr);
  }
  EXPECT_TRUE(P.Pool.empty());
}

class DiskCapsules : public CapsuleTest {
protected:
  // 0x4 is the bit that lets the pass scan the directory. 0x1 is a neighbour that has to survive
  // when the pass clears that bit.
  DiskCapsules() { SetOsIndications(0x4 | 0x1); }
  void AddCapsuleFile(const std::u16string& Name, const std::vector<uint8_t>& Bytes,
                      uint64_t Attribute = 0) {
    Disk.AddFile(u"EFI\\UpdateCapsule\\" + Name, Bytes, Attribute);
  }
  // Size counts the whole capsule with its 28-byte header, so the default 40 leaves a 12-byte
  // body; a Size below 28 would wrap around. The header states the true size, and tests that need
  // a false one overwrite the field at offset 24 afterwards.
  std::vector<uint8_t> Handled(const EFI_GUID& Guid, size_t Size = 40) {
    return CapsuleOf(Guid, std::vector<uint8_t>(Size - 28, 0x5A));
  }
  const EFI_GUID Other = documented::Guid("0DDBA11A-0000-4000-8000-000000000001");
};

TEST_F(DiskCapsules, TheGateClearsItsBitOnceAndOnlyThenScans) {
  P.InstallCapsuleHandler(Other);
  AddCapsuleFile(u"a.cap", Handled(Other));
  RunPass();
  uint64_t Indications;
  std::memcpy(&Indications, Find(u"OsIndications", documented::GlobalVariable)->Data.data(), 8);
  EXPECT_EQ(Indications, 0x1u);
  EXPECT_EQ(P.HandledCapsules.size(), 1u);
  EXPECT_FALSE(Disk.Has(u"EFI\\UpdateCapsule\\a.cap"));

  // The same kind of file that was just delivered, so only the cleared bit can keep it in place.
  AddCapsuleFile(u"b.cap", Handled(Other));
  RunPass(); // bit clear: no scan
  EXPECT_TRUE(Disk.Has(u"EFI\\UpdateCapsule\\b.cap"));
  EXPECT_EQ(P.HandledCapsules.size(), 1u);
  EXPECT_TRUE(P.Pool.empty());
  EXPECT_EQ(Disk.OpenFiles, 0);
}

// short.cap claims 1200 bytes but has 1000, and the 3 bytes of tiny.cap cannot hold a header; both
// are deleted. ro.cap is well formed and has a handler, so its read-only attribute alone keeps it
// from being delivered. An empty file is left where it is.
TEST_F(DiskCapsules, DeletesAFileShorterThanItsHeaderAndLeavesProtectedOnes) {
  P.InstallCapsuleHandler(Other);
  std::vector<uint8_t> Short = Handled(Other, 1000);
  Put32(Short, 24, 1200);
  AddCapsuleFile(u"short.cap", Short);
  AddCapsuleFile(u"ro.cap", Handled(Other), 0x01);
  AddCapsuleFile(u"tiny.cap", {1, 2, 3});
  AddCapsuleFile(u"empty.cap", {});
  RunPass();
  EXPECT_TRUE(P.HandledCapsules.empty());
  EXPECT_FALSE(Disk.Has(u"EFI\\UpdateCapsule\\short.cap"));
  EXPECT_FALSE(Disk.Has(u"EFI\\UpdateCapsule\\tiny.cap"));
  EXPECT_TRUE(Disk.Has(u"EFI\\UpdateCapsule\\ro.cap"));
  EXPECT_TRUE(Disk.Has(u"EFI\\UpdateCapsule\\empty.cap"));
  EXPECT_TRUE(P.Pool.empty());
}

// A capsule file is exactly as long as its header says: shorter or longer, it is deleted
// undelivered, also when the listing's FileSize agrees with the header but the file does not.
TEST_F(DiskCapsules, DeletesAFileWhoseLengthDiffersFromItsHeaderEitherWay) {
  P.InstallCapsuleHandler(Other);
  struct Case {
    const char* Name;
    size_t Bytes;
    uint32_t Claimed;
    uint64_t Listed; // 0: the true size
  };
  const Case Cases[] = {
      {"short.cap", 1000, 1200, 0},
      {"long.cap", 1200, 1000, 0},
      {"listed.cap", 1200, 1000, 1000},
      {"listedshort.cap", 1000, 1200, 1200},
  };
  for (const Case& C : Cases) {
    std::vector<uint8_t> Bytes = Handled(Other, C.Bytes);
    Put32(Bytes, 24, C.Claimed);
    std::u16string Name(C.Name, C.Name + std::strlen(C.Name));
    AddCapsuleFile(Name, Bytes);
    // Makes the directory report a size that differs from the file's real one. listed.cap has 1200
    // bytes while header and listing both say 1000, so comparing those two alone would let it
    // through; only reading the file shows the difference.
    if (C.Listed != 0)
      Disk.ListedSizes[u"EFI\\UpdateCapsule\\" + Name] = C.Listed;
  }
  AddCapsuleFile(u"exact.cap", Handled(Other, 1000));
  RunPass();
  // exact.cap is the control: it shows that the pass did scan and deliver, so the other four were
  // refused for their lengths. The count is asserted first because the next line indexes the list.
  ASSERT_EQ(P.HandledCapsules.size(), 1u);
  EXPECT_EQ(P.HandledCapsules[0].second, 1000u);
  for (const Case& C : Cases) {
    std::u16string Name(C.Name, C.Name + std::strlen(C.Name));
    EXPECT_FALSE(Disk.Has(u"EFI\\UpdateCapsule\\" + Name)) << C.Name;
  }
  EXPECT_TRUE(P.Pool.empty());
  EXPECT_EQ(Disk.OpenFiles, 0);
}

TEST_F(DiskCapsules, AWriteProtectedMediumLeavesEveryFile) {
  P.InstallCapsuleHandler(Other);
  AddCapsuleFile(u"a.cap", Handled(Other));
  // The capsule itself is deliverable, as the gate test shows with the same content, so the
  // medium's protection is what stops it.
  Disk.WriteProtected = true;
  RunPass();
  EXPECT_TRUE(P.HandledCapsules.empty());
  EXPECT_TRUE(Disk.Has(u"EFI\\UpdateCapsule\\a.cap"));
}

// The record: 42-byte node, 512-byte path field, 2 zero bytes, the size; then a warm reset.
TEST_F(DiskCapsules, HandsTheLaterOfTwoFlashImagesOffWithAWarmReset) {
  // b.bin is created first and still wins, because the pass takes files in sorted order and the
  // later image replaces the earlier one. The recorded size tells them apart: 64 for b.bin, 48 for
  // a.bin.
  AddCapsuleFile(u"b.bin", Handled(documented::FlashImage2, 64));
  AddCapsuleFile(u"a.bin", Handled(documented::FlashImage1, 48));
  EXPECT_TRUE(RunPass());
  ASSERT_EQ(P.Resets, std::vector<EFI_RESET_TYPE>{EfiResetWarm});
  const fake::Variable* Record = Find(u"FlashUpdateImageName", documented::FlashUpdateVariable);
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(Record->Attributes, 0x7u);
  ASSERT_EQ(Record->Data.size(), 560u);
  // The disk's own path has a PCI node in front; the record keeps only the hard-drive node.
  std::vector<uint8_t> Node(Record->Data.begin(), Record->Data.begin() + 42);
  EXPECT_EQ(Node, HardDriveNode(1));
  // The recorded path uses forward slashes and has no leading one. The bytes after it must be zero
  // up to offset 556, which covers the rest of the 512-byte field and the 2 bytes behind it (42 +
  // 512 + 2 = 556).
  auto Path = Utf16Bytes(u"EFI/UpdateCapsule/b.bin");
  EXPECT_TRUE(std::equal(Path.begin(), Path.end(), Record->Data.begin() + 42));
  EXPECT_TRUE(std::all_of(Record->Data.begin() + 42 + Path.size(), Record->Data.begin() + 556,
                          [](uint8_t B) { return B == 0; }));
  uint32_t Size;
  std::memcpy(&Size, Record->Data.data() + 556, 4);
  EXPECT_EQ(Size, 64u);
  // Unlike a delivered capsule, a flash image stays on the disk: the record holds only its path
  // and size, not its content.
  EXPECT_TRUE(Disk.Has(u"EFI\\UpdateCapsule\\a.bin"));
  EXPECT_TRUE(Disk.Has(u"EFI\\UpdateCapsule\\b.bin"));
}

TEST_F(DiskCapsules, AFlashImageNameOf238CharactersIsNotHandedOff) {
  // The path field holds 256 characters. "EFI/UpdateCapsule/" takes 18, so a name of 237 gives 255
  // and leaves room for the terminating NUL, while 238 fills all 256 and leaves none.
  for (size_t Length : {237u, 238u}) {
    std::u16string Name(Length - 4, u'n');
    Name += u".bin";
    AddCapsuleFile(Name, Handled(documented::FlashImage1));
    // The first round's pass cleared the bit, so without this the second round would scan nothing
    // and pass for the wrong reason.
    SetOsIndications(0x4);
    P.Resets.clear();
    bool Reset = RunPass();
    EXPECT_EQ(Reset, Length == 237u) << Length;
    EXPECT_EQ(Find(u"FlashUpdateImageName", documented::FlashUpdateVariable) != nullptr,
              Length == 237u);
    // The first round's record would otherwise still be found in the second, which expects none.
    // The file goes too, so that the second pass sees only the longer name.
    P.Variables.erase({u"FlashUpdateImageName", fake::GuidKey(documented::FlashUpdateVariable)});
    Disk.Nodes.erase(u"EFI\\UpdateCapsule\\" + Name);
    // Drops the newest name, which matches the node just erased only while nothing is added to the
    // disk after the capsule file.
    Disk.Order.pop_back();
  }
}

} // namespace
} // namespace capfake
