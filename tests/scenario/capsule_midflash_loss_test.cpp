// Power lost in the middle of a SetImage, between two blocks of the device's write: the device's
// image is left half-written, as a real flash would be, and the boots that follow must either
// write it whole again or leave it visibly half-written for the operating system, never report
// it as updated. One road delivers a capsule HOB (backed up first), one a capsule file.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot/boot_runner.h"
#include "platform/components/capsule_builder.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"
#include "tests/capsule_unit/capsule_guids.h"

namespace {

using emu::board::BootResult;
using emu::board::BootRunner;
using emu::board::Scenario;
using Bytes = std::vector<uint8_t>;

using documented::Guid;
const EFI_GUID kEcImage = Guid("5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60"); // the board's EC
const EFI_GUID kGlobal = documented::GlobalVariable;
const EFI_GUID kReport = documented::CapsuleReport;
const std::u16string kFile = u"\\EFI\\UpdateCapsule\\EcUpdate.cap";
constexpr uint32_t kBlock = 4096;
constexpr size_t kBlocks = 3; // the payload below takes three blocks, the last one short

Bytes Payload() {
  Bytes Image(2 * kBlock + 1000);
  for (size_t I = 0; I < Image.size(); I++) {
    Image[I] = static_cast<uint8_t>(I * 13 + 5);
  }
  return Image;
}
Bytes EcCapsule() {
  return emu::board::BuildFmpCapsule(
      {.Payloads = {{.ImageType = kEcImage, .Version = 3, .Image = Payload()}}});
}

// The EC instance of a boot, set to write its image block by block.
void WriteInBlocks(emu::board::BootSpec& Boot) {
  bool Found = false;
  for (auto& Instance : Boot.Parts.Get<emu::FmpInstanceSet>().Instances) {
    if (emu::SameGuid(Instance.ImageType, kEcImage)) {
      Instance.FlashBlockSize = kBlock;
      Found = true;
    }
  }
  ASSERT_TRUE(Found) << "the reference board has no EC instance";
}

const emu::FmpFlashImage& EcImage(const BootResult& Boot) {
  const auto* Seen = Boot.Parts.Find<emu::FmpObservations>();
  EXPECT_NE(Seen, nullptr);
  for (size_t I = 0; I < Seen->Instances.size(); I++) {
    if (emu::SameGuid(Seen->Instances[I].ImageType, kEcImage)) {
      return Seen->Flash.at(I).at(0);
    }
  }
  ADD_FAILURE() << "no EC instance";
  return Seen->Flash.at(0).at(0);
}
bool Recorded(const BootResult& Boot) {
  for (const auto& V : Boot.Variables) {
    if (V.Name == u"Capsule0000" && emu::SameGuid(V.Guid, kReport)) {
      return true;
    }
  }
  return false;
}
size_t Deliveries(const BootResult& Boot) {
  const auto* Seen = Boot.Parts.Find<emu::FmpObservations>();
  return Seen == nullptr ? 0 : Seen->Calls.size();
}

// The loss at block K of the write: K - 1 blocks are on the device, nothing is recorded, and the
// call shows what it wrote.
void ExpectCutAt(const BootResult& Lost, size_t K) {
  ASSERT_TRUE(Lost.Reset.has_value() && Lost.Reset->PowerLoss);
  EXPECT_EQ(Lost.Reset->Service, "FMP.WriteFlash");
  const emu::FmpFlashImage& Image = EcImage(Lost);
  EXPECT_TRUE(Image.HalfWritten);
  EXPECT_EQ(Image.Expected, Payload().size());
  const Bytes Whole = Payload();
  EXPECT_EQ(Image.Image, Bytes(Whole.begin(), Whole.begin() + (K - 1) * kBlock));
  EXPECT_FALSE(Recorded(Lost));
  ASSERT_EQ(Deliveries(Lost), 1u);
  EXPECT_EQ(Lost.Parts.Find<emu::FmpObservations>()->Calls[0].Written, (K - 1) * kBlock);
  EXPECT_FALSE(Lost.Parts.Find<emu::FmpObservations>()->Calls[0].Returned);
}

TEST(CapsuleMidFlashLoss, ACapsuleHobIsWrittenWholeFromItsBackupAtTheNextBoot) {
  for (size_t K = 1; K <= kBlocks; K++) {
    SCOPED_TRACE("power lost at block " + std::to_string(K));
    Scenario Board = emu::board::ReferenceBoard();
    Board.Boots.resize(2);
    Board.Boots[1] = Board.Boots[0];
    WriteInBlocks(Board.Boots[0]);
    WriteInBlocks(Board.Boots[1]);
    Board.Boots[0].Hobs.push_back({.What = emu::board::HobSpec::Capsule, .Data = EcCapsule()});
    Board.Boots[0].Faults.push_back({"FMP.WriteFlash", K, EFI_SUCCESS, true});
    BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    ExpectCutAt(Runner.Boot(), K);

    // Outcome: the backup is whole, so the next boot writes the image whole and records it.
    BootResult Next = Runner.Boot();
    EXPECT_EQ(Deliveries(Next), 1u);
    EXPECT_FALSE(EcImage(Next).HalfWritten);
    EXPECT_EQ(EcImage(Next).Image, Payload());
    EXPECT_TRUE(Recorded(Next));
    ASSERT_TRUE(Next.Reset.has_value());
    EXPECT_EQ(Next.Reset->Type, EfiResetCold);
    BootResult Settled = Runner.Boot();
    EXPECT_FALSE(Settled.Reset.has_value());
    EXPECT_EQ(Deliveries(Settled), 0u);
    EXPECT_EQ(EcImage(Settled).Image, Payload()); // the device keeps what it wrote
  }
}

TEST(CapsuleMidFlashLoss, ACapsuleFileLeavesTheDeviceHalfWrittenUntilTheOsAsksAgain) {
  for (size_t K = 1; K <= kBlocks; K++) {
    SCOPED_TRACE("power lost at block " + std::to_string(K));
    Scenario Board = emu::board::ReferenceBoard();
    Board.Boots.resize(1);
    WriteInBlocks(Board.Boots[0]);
    Board.Variables.push_back({u"OsIndications", kGlobal, 7, {0x04, 0, 0, 0, 0, 0, 0, 0}});
    Board.Boots[0].Parts.Get<emu::board::DiskSet>().Volumes.at(0).Image.AddFile(kFile, EcCapsule());
    Board.Boots.push_back(Board.Boots[0]); // the next boot, without the fault
    Board.Boots.push_back(Board.Boots[0]); // then the OS asks for the scan again
    Board.Boots[2].Parts.Get<emu::board::DiskSet>().LeftByOs.Variables.push_back(
        {u"OsIndications", kGlobal, 7, {0x04, 0, 0, 0, 0, 0, 0, 0}});
    Board.Boots[0].Faults.push_back({"FMP.WriteFlash", K, EFI_SUCCESS, true});
    BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    BootResult Lost = Runner.Boot();
    ExpectCutAt(Lost, K);
    const emu::FileNode* File =
        Lost.Parts.Find<emu::board::VolumeContents>()->Volumes.at(0).Find(kFile);
    ASSERT_NE(File, nullptr) << "the file went before its capsule was written";
    EXPECT_EQ(File->Data, EcCapsule());

    // Outcome: the scan's bit was spent before the loss and directory capsules are not backed
    // up, so the next boot delivers nothing and the device stays half-written, version 0.
    BootResult Next = Runner.Boot();
    EXPECT_EQ(Deliveries(Next), 0u);
    EXPECT_FALSE(Next.Reset.has_value());
    EXPECT_TRUE(EcImage(Next).HalfWritten);
    EXPECT_FALSE(Recorded(Next));

    // Once the OS sets the bit again, the file is delivered and the image written whole.
    BootResult Again = Runner.Boot();
    EXPECT_EQ(Deliveries(Again), 1u);
    EXPECT_FALSE(EcImage(Again).HalfWritten);
    EXPECT_EQ(EcImage(Again).Image, Payload());
    EXPECT_TRUE(Recorded(Again));
  }
}

} // namespace
