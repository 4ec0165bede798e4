// A capsule the OS hands over at run time: UpdateCapsule with the persist-across-reset flag, a warm
// reset, and the next boot's capsule HOB delivered by the capsule driver, backed up, recorded and
// followed by a cold reset. Then the power lost at every call of that road, in the OS's calls
// and in the pass that delivers: the capsule is delivered whole or not at all, once more at most
// after the loss, never from a half-written backup, and the boots settle.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/boot/boot_runner.h"
#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/components/capsule_builder.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"
#include "tests/capsule_unit/capsule_guids.h"

namespace {

using emu::board::BootResult;
using emu::board::BootRunner;
using emu::board::CapsuleServiceObservations;
using emu::board::Scenario;
using Bytes = std::vector<uint8_t>;

using documented::Guid;
const EFI_GUID kEcImage = Guid("5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60"); // the board's EC
const EFI_GUID kReport = documented::CapsuleReport;
const std::u16string kBackup = u"\\CapUptBkTemp";
constexpr EFI_STATUS kOutOfResources = 0x8000000000000009ULL;
constexpr uint32_t kPersist = 0x00010000;

// Longer than one backup piece and one scatter-gather block.
Bytes Payload() {
  Bytes Image(6000);
  for (size_t I = 0; I < Image.size(); I++) {
    Image[I] = static_cast<uint8_t>(I * 11 + 5);
  }
  return Image;
}
Bytes EcCapsule(uint32_t Flags = kPersist) {
  return emu::board::BuildFmpCapsule(
      {.Header = {.Flags = Flags},
       .Payloads = {{.ImageType = kEcImage, .Version = 3, .Image = Payload()}}});
}

// The ordinary boot; the OS of that boot hands the capsule over for the second; then ordinary
// boots.
Scenario RuntimeRoad(uint32_t Flags = kPersist) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots = {Board.Boots[0], Board.Boots[0], Board.Boots[0]};
  Board.Boots[1].Parts.Get<emu::board::OsCapsuleRequests>().Capsules = {EcCapsule(Flags)};
  return Board;
}

const CapsuleServiceObservations& Services(const BootResult& Boot) {
  return *Boot.Parts.Find<CapsuleServiceObservations>();
}
std::vector<Bytes> Delivered(const BootResult& Boot) {
  std::vector<Bytes> Images;
  if (const auto* Seen = Boot.Parts.Find<emu::FmpObservations>()) {
    for (const auto& Call : Seen->Calls) {
      Images.push_back(Call.Image);
    }
  }
  return Images;
}
bool Recorded(const BootResult& Boot) {
  for (const auto& V : Boot.Variables) {
    if (V.Name == u"Capsule0000" && emu::SameGuid(V.Guid, kReport)) {
      return true;
    }
  }
  return false;
}
const emu::FileNode* Backup(const BootResult& Boot) {
  return Boot.Parts.Find<emu::board::VolumeContents>()->Volumes.at(0).Find(kBackup);
}
size_t CrossBootBreaches(const BootResult& Boot) {
  size_t Count = 0;
  for (const auto& R : Boot.Of(emu::TraceKind::Breach)) {
    Count += R.Origin.Image == "platform";
  }
  return Count;
}

TEST(CapsuleRuntimeUpdate, TheOsRequestReachesTheNextBootAsACapsuleHobAndIsDelivered) {
  BootRunner Runner(RuntimeRoad(), {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  auto Boots = Runner.BootAll(3);

  // The OS's calls at the end of the first boot, and the warm reset they end with.
  std::vector<std::pair<std::string, EFI_STATUS>> Calls;
  for (const auto& C : Services(Boots[0]).OsCalls) {
    Calls.emplace_back(C.Call, C.Call == "ResetSystem" ? EFI_SUCCESS : C.Status);
  }
  EXPECT_EQ(Calls, (std::vector<std::pair<std::string, EFI_STATUS>>{
                       {"QueryCapsuleCapabilities", EFI_SUCCESS},
                       {"UpdateCapsule", EFI_SUCCESS},
                       {"ResetSystem", EFI_SUCCESS}}));
  ASSERT_TRUE(Boots[0].Reset.has_value());
  EXPECT_EQ(Boots[0].Reset->Type, EfiResetWarm);
  EXPECT_TRUE(Delivered(Boots[0]).empty());

  // The second boot finds it in memory, saves it, delivers it whole and resets cold.
  EXPECT_EQ(Services(Boots[1]).CapsulesCarried, std::vector<Bytes>{EcCapsule()});
  EXPECT_EQ(Delivered(Boots[1]), std::vector<Bytes>{Payload()});
  bool Saved = false;
  for (const auto& R : Boots[1].Records) {
    Saved =
        Saved || (R.Service == "File.Write" && R.Detail.find("CapUptBkTemp") != std::string::npos);
  }
  EXPECT_TRUE(Saved) << "a capsule from memory is backed up first";
  EXPECT_TRUE(Recorded(Boots[1]));
  ASSERT_TRUE(Boots[1].Reset.has_value());
  EXPECT_EQ(Boots[1].Reset->Type, EfiResetCold);
  EXPECT_EQ(Backup(Boots[1]), nullptr);

  // Memory does not survive the cold reset: the third boot is clean.
  EXPECT_TRUE(Services(Boots[2]).CapsulesCarried.empty());
  EXPECT_TRUE(Delivered(Boots[2]).empty());
  EXPECT_FALSE(Boots[2].Reset.has_value());
  for (const auto& Boot : Boots) {
    EXPECT_EQ(CrossBootBreaches(Boot), 0u) << "boot " << Boot.Index + 1;
  }
}

TEST(CapsuleRuntimeUpdate, ACapsuleThatCannotPersistIsRefusedAndTheOsRunsOn) {
  BootRunner Runner(RuntimeRoad(0), {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  auto Boots = Runner.BootAll(2);
  const auto& Calls = Services(Boots[0]).OsCalls;
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Call, "QueryCapsuleCapabilities");
  EXPECT_EQ(Calls[0].Status, kOutOfResources); // at run time nothing is processed at once
  EXPECT_FALSE(Boots[0].Reset.has_value());
  EXPECT_TRUE(Services(Boots[1]).CapsulesCarried.empty());
  EXPECT_TRUE(Delivered(Boots[1]).empty());
}

// The calls a step of a boot makes, (service, ordinal) pairs, from the counts after the step
// before it and after it.
using Calls = std::vector<std::pair<std::string, uint64_t>>;
Calls CallsOfStep(const Scenario& Board, unsigned BootIndex, const std::string& Before,
                  const std::string& Step) {
  std::map<std::string, uint64_t> At, After;
  BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  unsigned Booting = 0;
  Runner.OnStep([&](emu::Firmware& Core, const emu::board::TimelineStep& S) {
    if (Booting == BootIndex && (S.Name == Before || S.Name == Step)) {
      (S.Name == Step ? After : At) = {Core.Faults().CallCounts().begin(),
                                       Core.Faults().CallCounts().end()};
    }
  });
  for (; Booting <= BootIndex; Booting++) {
    Runner.Boot();
  }
  Calls Found;
  for (const auto& [Service, Count] : After) {
    for (uint64_t Ordinal = At[Service] + 1; Ordinal <= Count; Ordinal++) {
      Found.emplace_back(Service, Ordinal);
    }
  }
  return Found;
}

TEST(CapsuleRuntimeUpdate, APowerLossAnywhereOnTheRoadEndsInTheWholeUpdateOrNone) {
  const Scenario Board = RuntimeRoad();
  struct Phase {
    unsigned Boot;
    std::string Before, Step;
  };
  const Phase Phases[] = {{0, "virtual-address change", "OS UpdateCapsule"},
                          {1, "end of DXE", "drivers connected"}};
  std::set<std::string> Outcomes;
  for (const Phase& P : Phases) {
    Calls Sweep = CallsOfStep(Board, P.Boot, P.Before, P.Step);
    ASSERT_FALSE(Sweep.empty()) << P.Step;
    for (const auto& [Service, Ordinal] : Sweep) {
      const std::string Where = "boot " + std::to_string(P.Boot + 1) + ", power lost at " +
                                Service + " call " + std::to_string(Ordinal);
      SCOPED_TRACE(Where);
      Scenario Lossy = Board;
      Lossy.Boots[P.Boot].Faults.push_back({Service, Ordinal, EFI_SUCCESS, true});
      BootRunner Runner(Lossy, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
      std::vector<BootResult> Boots;
      for (unsigned I = 0; I < P.Boot + 6; I++) {
        Boots.push_back(Runner.Boot());
        if (I > P.Boot && !Boots.back().Reset) {
          break;
        }
      }
      ASSERT_TRUE(Boots[P.Boot].Reset && Boots[P.Boot].Reset->PowerLoss);
      ASSERT_FALSE(Boots.back().Reset.has_value()) << "still resetting";
      size_t InLostBoot = Delivered(Boots[P.Boot]).size();
      size_t Later = 0;
      for (size_t I = 0; I < Boots.size(); I++) {
        for (const Bytes& Image : Delivered(Boots[I])) {
          EXPECT_EQ(Image, Payload()) << "delivered from something other than the capsule";
          Later += I > P.Boot;
        }
      }
      // Once the update is whole in the backup, a boot that lost power after it gets it again
      // from there, once; before that, nothing is delivered.
      EXPECT_LE(Later, 1u);
      if (P.Boot == 0) {
        EXPECT_EQ(Later, 0u) << "memory does not survive a power loss";
      }
      EXPECT_EQ(Recorded(Boots.back()), InLostBoot + Later > 0);
      const emu::FileNode* Left = Backup(Boots.back());
      EXPECT_TRUE(Left == nullptr || Left->Data.empty()) << "a backup outlived the road";
      Outcomes.insert(P.Boot == 0               ? "lost before the reset"
                      : InLostBoot + Later == 0 ? "lost before its backup was whole"
                      : Later == 0              ? "delivered before the loss"
                      : InLostBoot == 0         ? "delivered from the backup"
                                                : "delivered, then again from the backup");
    }
  }
  // The sweep reached every phase of the road.
  EXPECT_EQ(Outcomes, (std::set<std::string>{
                          "lost before the reset", "lost before its backup was whole",
                          "delivered from the backup", "delivered, then again from the backup",
                          "delivered before the loss"}));
}

} // namespace
