// The capsule driver on emulated volumes: which volume the boot options lead to, what happens
// to malformed, read-only and flash-image capsule files, a write-protected medium, and the
// volumes carried from one boot to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/boot/boot_runner.h"
#include "platform/protocols/file_system/disk_part.h"

namespace {

using emu::board::BootOptionForm;
using emu::board::BootResult;
using emu::board::DiskSet;
using emu::board::DiskVolume;
using emu::board::Scenario;
using emu::board::VolumeContents;
using Bytes = std::vector<uint8_t>;

// 8BE4DF61-93CA-11D2-AA0D-00E098032B8C, the global variable GUID.
const EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// A4EA2F68-5778-40AA-B1D7-600E6E16B3CC, the vendor GUID of "FlashUpdateImageName".
const EFI_GUID kFlashUpdate = {
    0xA4EA2F68, 0x5778, 0x40AA, {0xB1, 0xD7, 0x60, 0x0E, 0x6E, 0x16, 0xB3, 0xCC}};

// A capsule header (GUID, HeaderSize 28, Flags 0, CapsuleImageSize) padded to Size bytes.
Bytes Capsule(std::initializer_list<uint8_t> Guid, uint32_t Size, uint32_t DeclaredSize) {
  Bytes File(Guid);
  for (uint32_t Word : {28u, 0u, DeclaredSize}) {
    for (int I = 0; I < 4; I++) {
      File.push_back(static_cast<uint8_t>(Word >> (8 * I)));
    }
  }
  File.resize(Size, 0);
  return File;
}
// 4A3CA68B-7723-48FB-803D-578CC1FEC44D, a flash-image capsule GUID.
Bytes FlashImage(uint32_t Size) {
  return Capsule({0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48, 0x80, 0x3D, 0x57, 0x8C, 0xC1,
                  0xFE, 0xC4, 0x4D},
                 Size, Size);
}
Bytes Malformed() {
  return Capsule({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 40, 4096);
}

DiskVolume Volume(const char* Name, uint16_t Port, uint8_t SignatureByte) {
  DiskVolume Disk;
  Disk.Image.Name = Name;
  Disk.Placement.SataPort = Port;
  Disk.Placement.Signature[0] = SignatureByte;
  Disk.Image.AddFile(u"\\EFI\\UpdateCapsule\\Bad.cap", Malformed());
  Disk.Image.AddFile(u"\\EFI\\UpdateCapsule\\Kept.cap", Malformed(), 0x01); // read-only
  return Disk;
}

emu::Variable OsIndications() {
  return {u"OsIndications", kGlobal, 7, {0x04, 0, 0, 0, 0, 0, 0, 0}};
}

// Two volumes, the capsule files on both, the delivery bit set.
Scenario TwoVolumes() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1); // the board's first boot, repeated: no capsule left by the OS
  auto& Disks = Board.Boots[0].Parts.Get<DiskSet>();
  Disks.Volumes = {Volume("disk0", 0, 0xA0), Volume("disk1", 1, 0xB1)};
  Board.Variables.push_back(OsIndications());
  return Board;
}

const emu::VolumeImage& Contents(BootResult& Boot, size_t Index) {
  return Boot.Parts.Get<VolumeContents>().Volumes.at(Index);
}

const emu::Variable* FindVariable(const BootResult& Boot, std::u16string_view Name,
                                  const EFI_GUID& Guid) {
  for (const auto& V : Boot.Variables) {
    if (V.Name == Name && std::memcmp(&V.Guid, &Guid, sizeof(Guid)) == 0) {
      return &V;
    }
  }
  return nullptr;
}

TEST(CapsuleFilesBoot, TheBootOptionChosenLeadsToTheVolumeScanned) {
  struct Case {
    bool BootNext; // BootNext names option 1 (disk1); BootOrder names option 2 (disk0)
    BootOptionForm Form;
    size_t Scanned; // the volume whose malformed file goes
  } const Cases[] = {
      {true, BootOptionForm::HardDrive, 1},
      {true, BootOptionForm::FullPath, 1},
      {false, BootOptionForm::HardDrive, 0},
      {false, BootOptionForm::FullPath, 0},
  };
  for (const auto& Test : Cases) {
    Scenario Board = TwoVolumes();
    const auto& Disks = *Board.Boots[0].Parts.Find<DiskSet>();
    Board.Variables.push_back(
        emu::board::BootOptionFor(1, u"Second", Disks.Volumes[1].Placement, Test.Form));
    Board.Variables.push_back(
        emu::board::BootOptionFor(2, u"First", Disks.Volumes[0].Placement, Test.Form));
    Board.Variables.push_back(emu::board::BootNumbers(u"BootOrder", {2, 1}));
    if (Test.BootNext) {
      Board.Variables.push_back(emu::board::BootNumbers(u"BootNext", {1}));
    }
    emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    BootResult Boot = Runner.Boot();
    for (size_t I = 0; I < 2; I++) {
      SCOPED_TRACE(I);
      const auto& Image = Contents(Boot, I);
      EXPECT_EQ(Image.Find(u"\\EFI\\UpdateCapsule\\Bad.cap") == nullptr, I == Test.Scanned);
      EXPECT_NE(Image.Find(u"\\EFI\\UpdateCapsule\\Kept.cap"), nullptr);
    }
  }
}

// A flash image is left on disk and handed off by name and size, then the platform resets warm;
// the next boot finds the malformed file gone (the volume carried over) and the bit cleared.
TEST(CapsuleFilesBoot, AFlashImageIsHandedOffAndTheVolumeCarriesOver) {
  Scenario Board = TwoVolumes();
  auto& Disks = Board.Boots[0].Parts.Get<DiskSet>();
  Disks.Volumes[0].Image.AddFile(u"\\EFI\\UpdateCapsule\\Flash.cap", FlashImage(64));
  Board.Variables.push_back(
      emu::board::BootOptionFor(7, u"Disk", Disks.Volumes[0].Placement, BootOptionForm::HardDrive));
  Board.Variables.push_back(emu::board::BootNumbers(u"BootNext", {7}));
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  auto Boots = Runner.BootAll(2);
  ASSERT_EQ(Boots.size(), 2u);
  ASSERT_TRUE(Boots[0].Reset.has_value());
  EXPECT_EQ(Boots[0].Reset->Type, EfiResetWarm);
  const emu::Variable* Record = FindVariable(Boots[0], u"FlashUpdateImageName", kFlashUpdate);
  ASSERT_NE(Record, nullptr);
  ASSERT_EQ(Record->Data.size(), 560u);
  // The partition node as the volume's path carries it: type 4, subtype 1, length 42,
  // partition 1, the signature's first byte 0xA0, GPT, GUID signature.
  EXPECT_EQ(Bytes(Record->Data.begin(), Record->Data.begin() + 8),
            (Bytes{0x04, 0x01, 42, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Record->Data[24], 0xA0);
  EXPECT_EQ(Record->Data[40], 0x02);
  EXPECT_EQ(Record->Data[41], 0x02);
  const char16_t Path[] = u"EFI/UpdateCapsule/Flash.cap";
  EXPECT_EQ(std::memcmp(Record->Data.data() + 42, Path, sizeof(Path)), 0);
  EXPECT_EQ(Record->Data[556], 64);
  for (auto& Boot : Boots) {
    EXPECT_EQ(Contents(Boot, 0).Find(u"\\EFI\\UpdateCapsule\\Bad.cap"), nullptr);
    EXPECT_NE(Contents(Boot, 0).Find(u"\\EFI\\UpdateCapsule\\Flash.cap"), nullptr);
    EXPECT_NE(Contents(Boot, 0).Find(u"\\EFI\\UpdateCapsule\\Kept.cap"), nullptr);
  }
  EXPECT_FALSE(Boots[1].Reset.has_value());
}

// On a write-protected medium the malformed file cannot be opened for writing and stays.
TEST(CapsuleFilesBoot, AWriteProtectedMediumKeepsEveryFile) {
  Scenario Board = TwoVolumes();
  auto& Disks = Board.Boots[0].Parts.Get<DiskSet>();
  Disks.Volumes[0].Image.WriteProtected = true;
  Board.Variables.push_back(
      emu::board::BootOptionFor(1, u"Disk", Disks.Volumes[0].Placement, BootOptionForm::FullPath));
  Board.Variables.push_back(emu::board::BootNumbers(u"BootOrder", {1}));
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  BootResult Boot = Runner.Boot();
  EXPECT_NE(Contents(Boot, 0).Find(u"\\EFI\\UpdateCapsule\\Bad.cap"), nullptr);
  size_t Refused = std::count_if(Boot.Records.begin(), Boot.Records.end(), [](const auto& R) {
    return R.Service == "File.Open" && R.Status == (0x8000000000000000ULL | 8);
  });
  EXPECT_GE(Refused, 1u);
}

// A power loss at any file call of the scan leaves the files whole; the next boot runs to its end.
TEST(CapsuleFilesBoot, APowerLossDuringTheScanLeavesTheVolumeWhole) {
  for (const char* Service : {"File.Open", "File.Read", "File.Delete"}) {
    for (uint64_t Ordinal = 1; Ordinal <= 6; Ordinal++) {
      SCOPED_TRACE(std::string(Service) + " " + std::to_string(Ordinal));
      Scenario Board = TwoVolumes();
      auto& Disks = Board.Boots[0].Parts.Get<DiskSet>();
      Board.Variables.push_back(emu::board::BootOptionFor(1, u"Disk", Disks.Volumes[0].Placement,
                                                          BootOptionForm::HardDrive));
      Board.Variables.push_back(emu::board::BootNumbers(u"BootNext", {1}));
      Board.Boots.push_back(Board.Boots[0]);
      Board.Boots[0].Faults.push_back({Service, Ordinal, EFI_SUCCESS, true});
      emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
      auto Boots = Runner.BootAll(2);
      ASSERT_EQ(Boots.size(), 2u);
      EXPECT_FALSE(Boots[1].Reset.has_value());
      const auto* Kept = Contents(Boots[1], 0).Find(u"\\EFI\\UpdateCapsule\\Kept.cap");
      ASSERT_NE(Kept, nullptr);
      EXPECT_EQ(Kept->Data, Malformed());
      const auto* Bad = Contents(Boots[1], 0).Find(u"\\EFI\\UpdateCapsule\\Bad.cap");
      if (Bad != nullptr) {
        EXPECT_EQ(Bad->Data, Malformed());
      }
    }
  }
}

} // namespace
