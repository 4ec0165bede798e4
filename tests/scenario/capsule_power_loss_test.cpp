// Power lost at each firmware call of an update pass, then the boots that follow: a pass that
// delivers a capsule from a capsule HOB (saved to the backup file first), one that replays the
// backup file an interrupted update left (made harmless before its delivery), and one that
// delivers a capsule file of the directory. Each loss point must end in one of the outcomes the
// update road allows, and never in a capsule delivered from a half-written backup, a half-written
// record, a capsule file deleted before its capsule was delivered, or resets without end.
#include <gtest/gtest.h>

#include <map>
#include <set>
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
const std::u16string kBackup = u"\\CapUptBkTemp";
const std::u16string kFile = u"\\EFI\\UpdateCapsule\\EcUpdate.cap";
// Boots after the one that lost power; a road that has not settled by then resets without end.
constexpr unsigned kBootsAfter = 4;

// The payload is longer than one backup piece, so a loss can fall between two writes.
Bytes Payload() {
  Bytes Image(6000);
  for (size_t I = 0; I < Image.size(); I++) {
    Image[I] = static_cast<uint8_t>(I * 7 + 3);
  }
  return Image;
}
Bytes EcCapsule() {
  return emu::board::BuildFmpCapsule(
      {.Payloads = {{.ImageType = kEcImage, .Version = 3, .Image = Payload()}}});
}

// What must follow a loss point.
enum class Outcome {
  DeliveredAndRecorded, // the lost boot had delivered and recorded it; nothing more happens
  FromTheBackup,        // the next boot delivers it from the whole backup file
  ScannedAgain,         // OsIndications still asks for the scan: the next boot delivers the file
  LeftForTheOs,         // the scan's bit is spent: the file stays, whole, for the OS
  RecordedFileLeft,     // delivered and recorded, the power lost before the file's delete: it stays
  Lost, // a capsule HOB lost before its backup was whole, or a replayed backup deleted before
        // its delivery ended (delivered at most once): nothing more is delivered
};

const emu::VolumeImage& Volume(const BootResult& Boot) {
  return Boot.Parts.Find<emu::board::VolumeContents>()->Volumes.at(0);
}
const emu::Variable* Find(const BootResult& Boot, std::u16string_view Name, const EFI_GUID& G) {
  for (const auto& V : Boot.Variables) {
    if (V.Name == Name && emu::SameGuid(V.Guid, G)) {
      return &V;
    }
  }
  return nullptr;
}
size_t Deliveries(const BootResult& Boot) {
  const auto* Seen = Boot.Parts.Find<emu::FmpObservations>();
  return Seen == nullptr ? 0 : Seen->Calls.size();
}

// Every record in the store is whole: its total size is its length, and both of its strings
// end inside it.
void ExpectWholeRecords(const BootResult& Boot, const std::string& Where) {
  for (const auto& V : Boot.Variables) {
    if (!emu::SameGuid(V.Guid, kReport) || V.Name.rfind(u"Capsule", 0) != 0 ||
        V.Name == u"CapsuleLast" || V.Name == u"CapsuleMax") {
      continue;
    }
    ASSERT_GE(V.Data.size(), 72u) << Where;
    uint32_t Total = V.Data[0] | (V.Data[1] << 8) | (V.Data[2] << 16) | (V.Data[3] << 24);
    EXPECT_EQ(Total, V.Data.size()) << Where;
    size_t Nuls = 0;
    for (size_t I = 68; I + 1 < V.Data.size(); I += 2) {
      Nuls += (V.Data[I] | V.Data[I + 1]) == 0;
    }
    EXPECT_EQ(Nuls, 2u) << Where << ": a file name and a target, each ended";
    EXPECT_EQ(V.Data[V.Data.size() - 1] | V.Data[V.Data.size() - 2], 0) << Where;
  }
}

// The calls of the drivers-connected step of a clean boot of Board, (service, ordinal) pairs: the
// step hook runs after the step even when its cold reset ended the boot.
std::vector<std::pair<std::string, uint64_t>> CallsOfThePass(const Scenario& Board) {
  std::map<std::string, uint64_t> Before, After;
  BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  Runner.OnStep([&](emu::Firmware& Core, const emu::board::TimelineStep& Step) {
    auto& Into = Step.Name == "drivers connected" ? After : Before;
    if (Step.Name == "end of DXE" || Step.Name == "drivers connected") {
      for (const auto& [Service, Count] : Core.Faults().CallCounts()) {
        Into[Service] = Count;
      }
    }
  });
  BootResult Clean = Runner.Boot();
  EXPECT_EQ(Deliveries(Clean), 1u);
  EXPECT_TRUE(Clean.Reset.has_value() && Clean.Reset->Type == EfiResetCold);
  std::vector<std::pair<std::string, uint64_t>> Calls;
  for (const auto& [Service, Count] : After) {
    for (uint64_t Ordinal = Before[Service] + 1; Ordinal <= Count; Ordinal++) {
      Calls.emplace_back(Service, Ordinal);
    }
  }
  return Calls;
}

struct Road {
  const char* What;
  Scenario Board; // boot 0 delivers; boot 1, repeated, has no capsule HOB and no fault
  bool FromHob;   // the capsule comes from memory (a HOB, or the backup of one), not a file
};

Road HobRoad() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(2); // the ordinary boot, then (without its OS hand-over) the next boots
  Board.Boots[1] = Board.Boots[0];
  Board.Boots[0].Hobs.push_back({.What = emu::board::HobSpec::Capsule, .Data = EcCapsule()});
  return {"a capsule HOB", Board, true};
}

Road BackupRoad() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  Board.Boots[0].Parts.Get<emu::board::DiskSet>().Volumes.at(0).Image.AddFile(kBackup, EcCapsule());
  Board.Boots.push_back(Board.Boots[0]); // the boots after it, without the fault
  return {"a backup file", Board, true};
}

Road FileRoad() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  Board.Variables.push_back({u"OsIndications", kGlobal, 7, {0x04, 0, 0, 0, 0, 0, 0, 0}});
  Board.Boots[0].Parts.Get<emu::board::DiskSet>().Volumes.at(0).Image.AddFile(kFile, EcCapsule());
  Board.Boots.push_back(Board.Boots[0]); // the boots after it, without the fault
  return {"a directory file", Board, false};
}

void Sweep(const Road& R) {
  const Bytes Capsule = EcCapsule();
  auto Calls = CallsOfThePass(R.Board);
  ASSERT_GT(Calls.size(), 20u);
  std::set<Outcome> Seen;
  for (const auto& [Service, Ordinal] : Calls) {
    std::string Where =
        std::string(R.What) + ", power lost at " + Service + " call " + std::to_string(Ordinal);
    SCOPED_TRACE(Where);
    Scenario Board = R.Board;
    Board.Boots[0].Faults.push_back({Service, Ordinal, EFI_SUCCESS, true});
    BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    BootResult Lost = Runner.Boot();
    ASSERT_TRUE(Lost.Reset.has_value() && Lost.Reset->PowerLoss);
    ExpectWholeRecords(Lost, Where);

    // What must follow, from where the loss fell on the road.
    const emu::FileNode* Backup = Volume(Lost).Find(kBackup);
    const emu::FileNode* File = Volume(Lost).Find(kFile);
    const emu::Variable* Indications = Find(Lost, u"OsIndications", kGlobal);
    bool Recorded = Find(Lost, u"Capsule0000", kReport) != nullptr;
    bool BitSet =
        Indications != nullptr && !Indications->Data.empty() && (Indications->Data[0] & 0x04) != 0;
    Outcome Expected;
    if (Backup != nullptr && Backup->Data == Capsule) {
      Expected = Outcome::FromTheBackup;
    } else if (R.FromHob) {
      Expected = Recorded ? Outcome::DeliveredAndRecorded : Outcome::Lost;
    } else if (File == nullptr) {
      Expected = Outcome::DeliveredAndRecorded;
    } else if (BitSet) {
      Expected = Outcome::ScannedAgain;
    } else {
      Expected = Recorded ? Outcome::RecordedFileLeft : Outcome::LeftForTheOs;
    }
    Seen.insert(Expected);
    // A capsule file goes only once its capsule was delivered and recorded.
    if (!R.FromHob && File == nullptr) {
      EXPECT_TRUE(Recorded && Deliveries(Lost) == 1) << "deleted before its delivery";
    }
    if (File != nullptr) {
      EXPECT_EQ(File->Data, Capsule);
    }

    std::vector<BootResult> After;
    for (unsigned I = 0; I < kBootsAfter; I++) {
      After.push_back(Runner.Boot());
      ExpectWholeRecords(After.back(), Where);
      if (!After.back().Reset) {
        break;
      }
    }
    ASSERT_FALSE(After.back().Reset.has_value()) << "still resetting after " << kBootsAfter;
    size_t Later = 0;
    for (const BootResult& Boot : After) {
      Later += Deliveries(Boot);
      if (const auto* Calls = Boot.Parts.Find<emu::FmpObservations>()) {
        for (const auto& Call : Calls->Calls) {
          EXPECT_EQ(Call.Image, Payload()) << "delivered from something other than the capsule";
        }
      }
    }
    const BootResult& Last = After.back();
    bool DeliveredNext = Expected == Outcome::FromTheBackup || Expected == Outcome::ScannedAgain;
    EXPECT_EQ(Later, DeliveredNext ? 1u : 0u);
    if (DeliveredNext) {
      EXPECT_EQ(After.size(), 2u); // the delivery's cold reset, then a clean boot
    }
    EXPECT_EQ(Find(Last, u"Capsule0000", kReport) != nullptr,
              Expected != Outcome::Lost && Expected != Outcome::LeftForTheOs);
    EXPECT_EQ(Volume(Last).Find(kFile) != nullptr,
              Expected == Outcome::LeftForTheOs || Expected == Outcome::RecordedFileLeft);
    const emu::FileNode* LeftBackup = Volume(Last).Find(kBackup);
    EXPECT_TRUE(LeftBackup == nullptr || LeftBackup->Data.empty()) << "a backup outlived the road";
  }
  // The sweep reached every phase of the road it takes.
  std::set<Outcome> Phases =
      R.FromHob
          ? std::set<Outcome>{Outcome::Lost, Outcome::FromTheBackup, Outcome::DeliveredAndRecorded}
          : std::set<Outcome>{Outcome::ScannedAgain, Outcome::LeftForTheOs,
                              Outcome::RecordedFileLeft, Outcome::DeliveredAndRecorded};
  EXPECT_EQ(Seen, Phases);
}

TEST(CapsulePowerLoss, AtEveryCallOfAPassThatDeliversACapsuleHob) {
  Sweep(HobRoad());
}

TEST(CapsulePowerLoss, AtEveryCallOfAPassThatReplaysTheBackup) {
  Sweep(BackupRoad());
}

TEST(CapsulePowerLoss, AtEveryCallOfAPassThatDeliversACapsuleFile) {
  Sweep(FileRoad());
}

} // namespace
