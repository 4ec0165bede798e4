// Fault rules aimed at a caller, a device instance or an argument: which calls they fail, how
// their ordinal counts only the calls they are aimed at, and that a service's aim reaches only its
// own next call.
#include <gtest/gtest.h>

#include "platform/firmware/faults.h"

namespace emu {
namespace {

// One call put to the plan, with the outcome expected of it. Fails is the expectation the test
// checks, not an input to the plan.
struct Call {
  const char* Service;
  FaultCall What;
  bool Fails;
};

// One rule and the calls made against it in sequence. The order of Calls matters, because the plan
// keeps its count from one call to the next.
struct AimCase {
  const char* Name;
  FaultRule Rule;
  std::vector<Call> Calls;
};

// Each rule built here fails with EFI_DEVICE_ERROR, and the status check in
// FailsOnlyTheCallsAimedAt relies on that.
FaultRule Aimed(const char* Service, uint64_t Ordinal, std::string Caller, std::string Instance,
                std::string Argument) {
  FaultRule Rule{Service, Ordinal, EFI_DEVICE_ERROR, false};
  Rule.Caller = std::move(Caller);
  Rule.Instance = std::move(Instance);
  Rule.Argument = std::move(Argument);
  return Rule;
}

const FaultCall kBoardEntry{"BoardInitDxe", "", "", ""};
// The second field joins image and function with a colon, so a caller aim can match the image
// DiskCapsuleDxe or just the function OnDriversConnected.
const FaultCall kCapsulePass{"DiskCapsuleDxe", "DiskCapsuleDxe:OnDriversConnected", "", ""};

class FaultAim : public testing::TestWithParam<AimCase> {};

TEST_P(FaultAim, FailsOnlyTheCallsAimedAt) {
  FaultPlan Plan;
  Plan.Add(GetParam().Rule);
  for (size_t I = 0; I < GetParam().Calls.size(); I++) {
    const Call& C = GetParam().Calls[I];
    const FaultDecision Decision = Plan.OnCall(C.Service, C.What);
    // Comparing both ways catches a call that was failed wrongly as well as one that was let
    // through wrongly.
    EXPECT_EQ(Decision.What == FaultDecision::Fail, C.Fails) << "call " << I;
    if (C.Fails) {
      EXPECT_EQ(Decision.Status, EFI_DEVICE_ERROR);
      EXPECT_FALSE(Decision.Aim.empty());
    }
  }
}

// In the ordinal case the disk1 opens of a, b and c count as 1, 2 and 3, so ordinal 2 fails b,
// although b is the fourth File.Open overall. In the last case each of the first three calls
// differs from the rule in a single field: instance, caller, then argument.
INSTANTIATE_TEST_SUITE_P(
    Aims, FaultAim,
    testing::Values(AimCase{"caller by image",
                            Aimed("LocateProtocol", 0, "DiskCapsuleDxe", "", ""),
                            {{"LocateProtocol", kBoardEntry, false},
                             {"LocateProtocol", kCapsulePass, true},
                             {"AllocatePool", kCapsulePass, false}}},
                    AimCase{"caller by callback and by function alone",
                            Aimed("LocateProtocol", 0, "OnDriversConnected", "", ""),
                            {{"LocateProtocol", kBoardEntry, false},
                             {"LocateProtocol", kCapsulePass, true}}},
                    AimCase{"the ordinal counts aimed calls only",
                            Aimed("File.Open", 2, "", "disk1", ""),
                            {{"File.Open", {"X", "", "disk0", "a"}, false},
                             {"File.Open", {"X", "", "disk1", "a"}, false},
                             {"File.Open", {"X", "", "disk0", "b"}, false},
                             {"File.Open", {"X", "", "disk1", "b"}, true},
                             {"File.Open", {"X", "", "disk1", "c"}, false}}},
                    AimCase{"an argument without regard to case",
                            Aimed("SetVariable", 0, "", "", "CapsuleLast"),
                            {{"SetVariable", {"X", "", "", "Capsule0000"}, false},
                             {"SetVariable", {"X", "", "", "capsulelast"}, true}}},
                    AimCase{"every aim must match",
                            Aimed("FMP.SetImage", 0, "DiskCapsuleDxe", "fmp1", "1"),
                            {{"FMP.SetImage", {"DiskCapsuleDxe", "", "fmp0", "1"}, false},
                             {"FMP.SetImage", {"BoardInitDxe", "", "fmp1", "1"}, false},
                             {"FMP.SetImage", {"DiskCapsuleDxe", "", "fmp1", "2"}, false},
                             {"FMP.SetImage", {"DiskCapsuleDxe", "", "fmp1", "1"}, true}}}),
    [](const testing::TestParamInfo<AimCase>& Info) {
      // Test names may hold only letters, digits and underscores, so "caller by image" becomes
      // caller_by_image. Names must still differ after this. The cast matters because isalnum is
      // undefined for negative char values.
      std::string Name;
      for (const char* C = Info.param.Name; *C != 0; C++) {
        Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
      }
      return Name;
    });

TEST(FaultAimNext, ReachesOnlyTheNextCallOfItsOwnService) {
  FaultPlan Plan;
  Plan.Add(Aimed("File.Open", 0, "", "disk1", ""));
  // The OnCall calls below pass no details, so the disk1 instance can come only from AimNext.
  Plan.AimNext("File.Open", "disk1", "a.cap");
  EXPECT_EQ(Plan.OnCall("File.Read").What, FaultDecision::Proceed); // another service: dropped
  EXPECT_EQ(Plan.OnCall("File.Open").What, FaultDecision::Proceed);
  Plan.AimNext("File.Open", "disk1", "a.cap");
  EXPECT_EQ(Plan.OnCall("File.Open").What, FaultDecision::Fail);
  EXPECT_EQ(Plan.OnCall("File.Open").What, FaultDecision::Proceed); // used once
}

TEST(FaultAimNext, EveryAimedRuleCountsACallThatAnEarlierRuleFails) {
  FaultPlan Plan;
  // The first call brings both rules to 1 and the first rule fails it; the second brings both to 2
  // and the second rule fails it. If a failed call were hidden from later rules, the second call
  // would proceed.
  Plan.Add(Aimed("GetVariable", 1, "", "", "BootNext"));
  Plan.Add(Aimed("GetVariable", 2, "", "", "BootNext"));
  const FaultCall BootNext{"DiskCapsuleDxe", "", "", "BootNext"};
  EXPECT_EQ(Plan.OnCall("GetVariable", BootNext).What, FaultDecision::Fail);
  EXPECT_EQ(Plan.OnCall("GetVariable", BootNext).What, FaultDecision::Fail);
  EXPECT_EQ(Plan.OnCall("GetVariable", BootNext).What, FaultDecision::Proceed);
  // Failed calls are in the service's total too.
  EXPECT_EQ(Plan.Calls("GetVariable"), 3u);
}

} // namespace
} // namespace emu
