// The rules across boots on boots described by hand, so that each rule is shown firing on a run
// that breaks it and staying quiet on the runs next to it that do not, whatever the drivers do
// today: a capsule delivered again without a new hand-over, a reset from the state the boot
// before started from, a capsule file that outlives its delivery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/boot/boot_runner.h"
#include "platform/boot/cross_boot_rules.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"

namespace emu::board {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kPayload = {0xA1, 0xA2, 0xA3, 0xA4};
const Bytes kOther = {0xB1, 0xB2, 0xB3, 0xB4};
// 39B68C46-F7FB-441B-B6EC-16B0F69821F3, the capsule report GUID; 8BE4DF61-..., the global one.
constexpr EFI_GUID kReport = {
    0x39B68C46, 0xF7FB, 0x441B, {0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3}};
constexpr EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

enum class End { Ran, Cold, PowerLoss };

// One boot as the rules see it: the state it started from and what it did.
struct BootSketch {
  Bytes Handed;               // a capsule handed over before the boot (a HOB, an OS file)
  Bytes Delivered;            // the payload SetImage got; empty: none
  End Ended = End::Cold;      //
  std::u16string Variable;    // a non-volatile variable written before the boot starts
  bool ReadFromFile = false;  // the delivery came from \EFI\UpdateCapsule\Ec.cap
  bool FileStays = false;     // and that file is still there at the end
  bool DeleteRefused = false; // the driver's Delete of it came back with a warning
};

// Runs the sketches through one set of rules; the breaches of each boot, by their service.
std::vector<std::vector<std::string>> RunBoots(const std::vector<BootSketch>& Boots) {
  CrossBootRules Rules;
  VariableStore Store;
  std::vector<std::vector<std::string>> Breaches;
  for (unsigned I = 0; I < Boots.size(); I++) {
    const BootSketch& S = Boots[I];
    if (!S.Variable.empty()) {
      Store.NonVolatile.Put(S.Variable, S.Variable.rfind(u"Capsule", 0) == 0 ? kReport : kGlobal, 7,
                            Bytes{static_cast<uint8_t>(I)});
    }
    BootStart Start{&Store, {}, {}};
    if (!S.Handed.empty()) {
      Start.Handover.push_back(Bytes{0x55, 0x55});
      Start.Handover.back().insert(Start.Handover.back().end(), S.Handed.begin(), S.Handed.end());
    }
    Rules.BootStarting(Start);
    BootResult Boot;
    Boot.Index = I;
    if (S.Ended != End::Ran) {
      Boot.Reset = ResetRecord{};
      Boot.Reset->PowerLoss = S.Ended == End::PowerLoss;
    }
    auto Effect = [&](std::string Service, std::string Detail) {
      TraceRecord R;
      R.Kind = TraceKind::Effect;
      R.Service = std::move(Service);
      R.Detail = std::move(Detail);
      Boot.Records.push_back(R);
    };
    Effect("File.Read", "disk0 \\CapUptBkTemp 40 bytes");
    if (S.ReadFromFile) {
      Effect("File.Read", "disk0 \\EFI\\UpdateCapsule entry Ec.cap");
      Effect("File.Read", "disk0 \\EFI\\UpdateCapsule\\Ec.cap 120 bytes");
    }
    if (!S.Delivered.empty()) {
      Effect("FMP.SetImage", "instance 0: image index 1");
      FmpSetImageCall Call;
      Call.Image = S.Delivered;
      Boot.Parts.Get<FmpObservations>().Calls.push_back(Call);
    }
    if (S.DeleteRefused) {
      Effect("File.Delete", "disk0 \\EFI\\UpdateCapsule\\Ec.cap (refused)");
    }
    VolumeImage Volume;
    Volume.Name = "disk0";
    if (S.FileStays) {
      Volume.AddFile(u"\\EFI\\UpdateCapsule\\Ec.cap", Bytes(120, 1));
    }
    Boot.Parts.Get<VolumeContents>().Volumes.push_back(Volume);
    Rules.BootEnded(Boot);
    Breaches.emplace_back();
    for (const auto& R : Boot.Records) {
      if (R.Kind == TraceKind::Breach) {
        Breaches.back().push_back(R.Service);
      }
    }
  }
  return Breaches;
}

using Expected = std::vector<std::vector<std::string>>;
const std::string kAgain = "capsule delivered again";
const std::string kNoProgress = "reset without progress";
const std::string kLeft = "capsule file left after delivery";

TEST(CrossBootRules, ACapsuleIsDeliveredOnceUnlessHandedOverAgain) {
  struct Case {
    const char* What;
    std::vector<BootSketch> Boots;
    Expected Breaches;
  };
  const Case Cases[] = {
      {"replayed from what the first boot left",
       {{.Handed = kPayload, .Delivered = kPayload, .Variable = u"A"},
        {.Delivered = kPayload, .Variable = u"B"}},
       {{}, {kAgain}}},
      {"handed over again by the OS",
       {{.Handed = kPayload, .Delivered = kPayload, .Variable = u"A"},
        {.Handed = kPayload, .Delivered = kPayload, .Variable = u"B"}},
       {{}, {}}},
      {"the first delivery lost power: a retry",
       {{.Handed = kPayload, .Delivered = kPayload, .Ended = End::PowerLoss, .Variable = u"A"},
        {.Delivered = kPayload, .Variable = u"B"}},
       {{}, {}}},
      {"another payload",
       {{.Handed = kPayload, .Delivered = kPayload, .Variable = u"A"},
        {.Delivered = kOther, .Variable = u"B"}},
       {{}, {}}},
      {"two boots later, through a boot that ran to the OS",
       {{.Handed = kPayload, .Delivered = kPayload, .Variable = u"A"},
        {.Ended = End::Ran, .Variable = u"B"},
        {.Delivered = kPayload, .Ended = End::Ran, .Variable = u"C"}},
       {{}, {}, {kAgain}}},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(RunBoots(C.Boots), C.Breaches) << C.What;
  }
}

TEST(CrossBootRules, AResetFromTheStateTheBootBeforeStartedFromMakesNoProgress) {
  struct Case {
    const char* What;
    std::vector<BootSketch> Boots;
    Expected Breaches;
  };
  const Case Cases[] = {
      {"two resets from one state", {{}, {}}, {{}, {kNoProgress}}},
      {"only a result record changed", {{}, {.Variable = u"Capsule0001"}}, {{}, {kNoProgress}}},
      {"another variable changed", {{}, {.Variable = u"Setup"}}, {{}, {}}},
      {"the boot before reached the OS", {{.Ended = End::Ran}, {}}, {{}, {}}},
      {"the second lost power", {{}, {.Ended = End::PowerLoss}}, {{}, {}}},
      {"a new hand-over", {{}, {.Handed = kOther}}, {{}, {}}},
      {"a loop of four", {{}, {}, {}, {}}, {{}, {kNoProgress}, {kNoProgress}, {kNoProgress}}},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(RunBoots(C.Boots), C.Breaches) << C.What;
  }
}

TEST(CrossBootRules, ACapsuleFileMayNotOutliveItsDelivery) {
  struct Case {
    const char* What;
    BootSketch Boot;
    std::vector<std::string> Breaches;
  };
  const Case Cases[] = {
      {"delivered, the file stays",
       {.Delivered = kPayload, .Ended = End::Ran, .ReadFromFile = true, .FileStays = true},
       {kLeft}},
      {"delivered and deleted", {.Delivered = kPayload, .ReadFromFile = true}, {}},
      {"delivered, the medium refused the delete",
       {.Delivered = kPayload,
        .Ended = End::Ran,
        .ReadFromFile = true,
        .FileStays = true,
        .DeleteRefused = true},
       {}},
      {"read but not delivered", {.ReadFromFile = true, .FileStays = true}, {}},
      {"the power went before the delete",
       {.Delivered = kPayload, .Ended = End::PowerLoss, .ReadFromFile = true, .FileStays = true},
       {}},
      {"delivered from the backup, a file stays", {.Delivered = kPayload, .FileStays = true}, {}},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(RunBoots({C.Boot}), Expected{C.Breaches}) << C.What;
  }
}

} // namespace
} // namespace emu::board
