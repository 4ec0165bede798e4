// The rules across boots on the capsule driver itself: roads that settle show no breach; a
// platform that hands the same capsule to every boot resets without progress; and the roads
// where a backup cannot be made harmless are flagged for as long as they loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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
const EFI_GUID kHandlerGuid = Guid("44332211-6655-8877-99AA-BBCCDDEEFF00");
constexpr EFI_STATUS kWriteProtected = 0x8000000000000008ULL;
constexpr EFI_STATUS kWarnDeleteFailure = 2;

const std::string kAgain = "capsule delivered again";
const std::string kNoProgress = "reset without progress";
const std::string kLeft = "capsule file left after delivery";

Bytes EcCapsule() {
  return emu::board::BuildFmpCapsule(
      {.Payloads = {{.ImageType = kEcImage, .Version = 3, .Image = Bytes(300, 0x5A)}}});
}

// The reference board's ordinary boot, with its EC instance, volume and boot option.
Scenario OrdinaryBoard() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  return Board;
}

emu::board::HobSpec CapsuleHob() {
  return {.What = emu::board::HobSpec::Capsule, .Data = EcCapsule()};
}

std::vector<std::string> BreachesOf(const BootResult& Boot) {
  std::vector<std::string> Found;
  for (const auto& R : Boot.Of(emu::TraceKind::Breach)) {
    if (R.Service == kAgain || R.Service == kNoProgress || R.Service == kLeft) {
      Found.push_back(R.Service);
    }
  }
  return Found;
}
bool Has(const BootResult& Boot, const std::string& Rule) {
  auto Found = BreachesOf(Boot);
  return std::find(Found.begin(), Found.end(), Rule) != Found.end();
}

// What reached the platform's devices in a boot: every payload and handed-over capsule.
std::vector<Bytes> Delivered(const BootResult& Boot) {
  std::vector<Bytes> All;
  if (const auto* Seen = Boot.Parts.Find<emu::FmpObservations>()) {
    for (const auto& Call : Seen->Calls) {
      All.push_back(Call.Image);
    }
    for (const auto& Call : Seen->HandlerCalls) {
      All.push_back(Call.Bytes);
    }
  }
  return All;
}

std::vector<BootResult> BootTimes(const Scenario& Board, unsigned Count) {
  BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.BootAll(Count);
}

TEST(CapsuleResetLoop, RoadsThatSettleBreakNoRuleAcrossBoots) {
  struct Road {
    const char* What;
    Scenario Board;
  };
  std::vector<Road> Roads;
  Roads.push_back({"the reference board's update from a file", emu::board::ReferenceBoard()});
  {
    Scenario Board = OrdinaryBoard();
    Board.Boots.push_back(Board.Boots[0]);
    Board.Boots[0].Hobs.push_back(CapsuleHob());
    Roads.push_back({"a capsule HOB", Board});
  }
  {
    Scenario Board = OrdinaryBoard();
    Board.Boots.push_back(Board.Boots[0]);
    Board.Boots[0].Hobs.push_back(CapsuleHob());
    Board.Boots[0].Faults.push_back({"FMP.SetImage", 1, EFI_SUCCESS, true});
    Roads.push_back({"a capsule HOB, the power lost in SetImage, replayed", Board});
  }
  {
    // The OS hands the same update over twice: two deliveries, neither a repeat.
    Scenario Board = emu::board::ReferenceBoard();
    Board.Boots = {Board.Boots[0], Board.Boots[1], Board.Boots[0], Board.Boots[1], Board.Boots[0]};
    Roads.push_back({"the same file left again by the OS", Board});
  }
  for (const Road& R : Roads) {
    SCOPED_TRACE(R.What);
    auto Boots = BootTimes(R.Board, 5);
    size_t Deliveries = 0;
    for (const auto& Boot : Boots) {
      EXPECT_EQ(BreachesOf(Boot), std::vector<std::string>{}) << "boot " << Boot.Index + 1;
      Deliveries += Delivered(Boot).size();
    }
    EXPECT_GE(Deliveries, 1u);
    EXPECT_FALSE(Boots.back().Reset.has_value());
  }
}

TEST(CapsuleResetLoop, APlatformThatHandsTheSameCapsuleToEveryBootResetsWithoutProgress) {
  Scenario Board = OrdinaryBoard();
  Board.Boots[0].Hobs.push_back(CapsuleHob()); // the last boot repeats: every boot gets it
  auto Boots = BootTimes(Board, 4);
  for (const auto& Boot : Boots) {
    ASSERT_TRUE(Boot.Reset.has_value() && Boot.Reset->Type == EfiResetCold);
    EXPECT_EQ(Delivered(Boot).size(), 1u);
    EXPECT_FALSE(Has(Boot, kAgain)) << "each boot had it handed over";
  }
  EXPECT_FALSE(Has(Boots[0], kNoProgress));
  EXPECT_TRUE(Has(Boots[2], kNoProgress));
  EXPECT_TRUE(Has(Boots[3], kNoProgress));
}

// Roads where the backup or a capsule file cannot be made harmless. Whether the capsule driver
// loops on them is its own business; the rules must flag every boot that repeats a delivery, and
// every reset from the state the boot before started from, and nothing else.
TEST(CapsuleResetLoop, ABackupThatCannotBeMadeHarmlessIsFlaggedWhileItLoops) {
  struct Road {
    const char* What;
    Scenario Board;
  };
  std::vector<Road> Roads;
  {
    Scenario Board = OrdinaryBoard();
    Board.Boots[0].Faults.push_back({"File.Delete", 0, kWarnDeleteFailure, false});
    Board.Boots.push_back(Board.Boots[0]);
    Board.Boots[0].Hobs.push_back(CapsuleHob());
    Roads.push_back({"every Delete answers EFI_WARN_DELETE_FAILURE", Board});
  }
  {
    // The second Open of each boot is the backup's, opened to delete it.
    Scenario Board = OrdinaryBoard();
    Board.Boots[0].Faults.push_back({"File.Open", 2, kWriteProtected, false});
    Board.Boots.push_back(Board.Boots[0]);
    Board.Boots[0].Hobs.push_back(CapsuleHob());
    Roads.push_back({"the Open of the backup for its delete is write-protected", Board});
  }
  {
    Scenario Board = OrdinaryBoard();
    Bytes Capsule(40, 0x11);
    std::memcpy(Capsule.data(), &kHandlerGuid, sizeof(kHandlerGuid));
    Capsule[16] = 28;                                   // HeaderSize
    Capsule[24] = static_cast<uint8_t>(Capsule.size()); // CapsuleImageSize
    Capsule[25] = Capsule[26] = Capsule[27] = 0;
    Capsule[17] = Capsule[18] = Capsule[19] = 0;
    Board.Boots[0].Parts.Get<emu::board::DiskSet>().Volumes.at(0).Image.AddFile(u"\\CapUptBkTemp",
                                                                                Capsule);
    Board.Boots[0].Parts.Get<emu::FmpInstanceSet>().Handlers.push_back({kHandlerGuid});
    Roads.push_back({"a capsule for a handler left in the backup", Board});
  }
  for (const Road& R : Roads) {
    SCOPED_TRACE(R.What);
    auto Boots = BootTimes(R.Board, 4);
    ASSERT_FALSE(Delivered(Boots[0]).empty());
    std::vector<bool> Repeats(Boots.size(), false);
    for (size_t I = 1; I < Boots.size(); I++) {
      Repeats[I] = !Delivered(Boots[I]).empty() && Delivered(Boots[I]) == Delivered(Boots[0]);
      EXPECT_EQ(Has(Boots[I], kAgain), Repeats[I]) << "boot " << I + 1;
      bool Reset = Boots[I].Reset.has_value() && Boots[I - 1].Reset.has_value();
      EXPECT_EQ(Has(Boots[I], kNoProgress), I >= 2 && Repeats[I] && Repeats[I - 1] && Reset)
          << "boot " << I + 1;
      EXPECT_FALSE(Has(Boots[I], kLeft));
    }
  }
}

// The capsule file's own Delete fails after its delivery: the driver tried, the medium refused;
// no rule is broken in that boot, and the file is not delivered again without a new request.
TEST(CapsuleResetLoop, ACapsuleFileWhoseDeleteIsRefusedIsNoBreach) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots = {Board.Boots[1], Board.Boots[0]}; // the OS's EC update, then an ordinary boot
  Board.Boots[0].Faults.push_back({"File.Delete", 0, kWarnDeleteFailure, false});
  auto Boots = BootTimes(Board, 2);
  EXPECT_FALSE(Has(Boots[0], kLeft));
  EXPECT_FALSE(Has(Boots[1], kAgain)) << "the OsIndications bit is spent";
}

} // namespace
