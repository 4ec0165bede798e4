// The closing summary of ./dxe boot and its --fail-on gate, as a CI job uses them: one line per
// boot (boots alike folded), and exit status 3 only for the record kinds asked for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"
#include "tools/boot_summary.h"

namespace {

using Json = nlohmann::ordered_json;

// Three boots: a clean one, one with a breach and a cold reset, then two clean ones.
const Json kReport = Json::parse(R"({"boots": [
  {"boot": 1, "ended-by": null, "breaches": [], "pool-leaked": [], "events-open-at-end": [{}]},
  {"boot": 2, "ended-by": {"reset": "cold"}, "breaches": [{}], "pool-leaked": [{}, {}],
   "events-open-at-end": []},
  {"boot": 3, "ended-by": null, "breaches": [], "pool-leaked": [], "events-open-at-end": [{}]},
  {"boot": 4, "ended-by": null, "breaches": [], "pool-leaked": [], "events-open-at-end": [{}]}]})");

TEST(BootSummary, OneLinePerBootWithBootsAlikeFolded) {
  EXPECT_EQ(dxe_tools::SummaryLines(kReport),
            "Boot 1: ran to the end; 0 breaches, 0 leaks, 1 event left armed\n"
            "Boot 2: cold reset; 1 breach, 2 leaks, 0 events left armed\n"
            "Boots 3 to 4: ran to the end; 0 breaches, 0 leaks, 1 event left armed\n");
}

TEST(BootSummary, FailOnNamesTheBootsThatShowTheKindsAskedFor) {
  const struct {
    const char* Kinds;
    std::vector<std::string> Failed;
  } Cases[] = {
      {"breach", {"boot 2: breach (1)"}},
      {"leak,reset", {"boot 2: leak (2), cold reset"}},
      {"armed", {"boot 1: armed (1)", "boot 3: armed (1)", "boot 4: armed (1)"}},
      {"fault,left-over", {}},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Kinds;
    std::string Error;
    ASSERT_TRUE(dxe_tools::ParseFailKinds(C.Kinds, &Kinds, &Error)) << Error;
    EXPECT_EQ(dxe_tools::FailedChecks(kReport, Kinds), C.Failed) << C.Kinds;
  }
  std::vector<std::string> Kinds;
  std::string Error;
  for (const char* Bad : {"breach,", "leaks", ""}) {
    EXPECT_FALSE(dxe_tools::ParseFailKinds(Bad, &Kinds, &Error)) << Bad;
  }
}

// The capsule-files example hands a flash image off and ends with a warm reset, its driver's
// update event still armed for a later pass; the flash image's name stays with its driver (kept,
// not leaked).
TEST(BootGate, ExitStatusFollowsTheKindsAskedFor) {
  const std::string Scenario = std::string(DXE_SCENARIO_DIR) + "/capsule-files.json";
  ToolRun Plain = RunBootTool(Scenario);
  EXPECT_EQ(Plain.Status, 0) << Plain.Out;
  EXPECT_NE(Plain.Out.find("\nBoot 1: warm reset; 0 breaches, 0 leaks, "), std::string::npos)
      << Plain.Out;
  // In a subshell, so that only the report goes to /dev/null.
  ToolRun Reset = RunCommand("(" + std::string(DXE_BOOT_TOOL) + " " + Scenario +
                             " --fail-on reset --json > /dev/null)");
  EXPECT_EQ(Reset.Status, 3) << Reset.Out;
  EXPECT_EQ(Reset.Out, "dxe-boot: --fail-on reset: boot 1: warm reset\n");
  EXPECT_EQ(RunBootTool(Scenario + " --fail-on breach,leak > /dev/null").Status, 0);
  ToolRun Bad = RunBootTool("--fail-on leek");
  EXPECT_EQ(Bad.Status, 2);
  EXPECT_EQ(Bad.Out.rfind("dxe-boot: --fail-on: 'leek' is not a record kind", 0), 0u) << Bad.Out;
}

} // namespace
