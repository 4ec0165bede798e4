// The registries that device models add their scenario keys, report sections and exports to:
// no key claimed twice, the report in its documented order, and boot settings of device models
// copied with their boot.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/boot/boot_runner.h"
#include "tools/report.h"
#include "tools/report/report_section.h"
#include "tools/scenario/scenario_keys.h"
#include "tools/scenario_json.h"

namespace {

// Every name goes into one map from key to owning group, so a second claim shows as a failed
// insert. The reader's own keys are entered first with owner -1, which makes a group that claims
// "boots" fail the same way as two groups that share a name.
TEST(ScenarioKeyRegistry, EveryKeyHasOneOwnerAndOneScope) {
  // The reader's own keys; a group claiming one would never be reached.
  std::map<std::string, int> Owners = {
      {"name", -1}, {"description", -1}, {"boots", -1}, {"boot-count", -1}};
  int Index = 0;
  for (const dxe_tools::ScenarioKeys* Group : dxe_tools::AllScenarioKeys()) {
    // The two null tests must differ, so a group passes with exactly one of its two readers set;
    // both set or both null fails.
    EXPECT_NE(Group->ReadScenario == nullptr, Group->ReadBoot == nullptr) << "group " << Index;
    EXPECT_FALSE(Group->Names.empty()) << "group " << Index;
    for (const char* Name : Group->Names) {
      // emplace leaves an existing entry as it is, so on a duplicate It->second still holds the
      // first owner and the message can name both. A name listed twice within one group fails too.
      auto [It, New] = Owners.emplace(Name, Index);
      EXPECT_TRUE(New) << "\"" << Name << "\" claimed by group " << Index << " and by "
                       << It->second;
    }
    ++Index;
  }
}

// Each value is given at the top level with no "boots" list, and the result is read from Boots[0]:
// such a scenario must still yield one boot that carries the key.
TEST(ScenarioKeyRegistry, PmTimerRunsStopsOrSticks) {
  // "stopped" and "stuck" both leave PmTimerRunning false; only PmTimerStuck tells them apart, so
  // both flags are checked in each case.
  const struct {
    const char* Value;
    bool Running, Stuck;
  } Cases[] = {{"running", true, false}, {"stopped", false, false}, {"stuck", false, true}};
  for (const auto& Case : Cases) {
    // A fresh scenario for each value, so that flags set by the case before cannot make this one
    // pass.
    emu::board::Scenario Board;
    std::string Error;
    ASSERT_TRUE(dxe_tools::ParseScenario(std::string(R"({"pm-timer": ")") + Case.Value + "\"}",
                                         "s.json", &Board, &Error))
        << Error;
    EXPECT_EQ(Board.Boots[0].PmTimerRunning, Case.Running) << Case.Value;
    EXPECT_EQ(Board.Boots[0].PmTimerStuck, Case.Stuck) << Case.Value;
  }
  emu::board::Scenario Board;
  std::string Error;
  EXPECT_FALSE(dxe_tools::ParseScenario(R"({"pm-timer": "frozen"})", "s.json", &Board, &Error));
  // Only the key's name is looked for, which leaves the wording of the message free to change.
  EXPECT_NE(Error.find("pm-timer"), std::string::npos) << Error;
}

// The empty first boot shows what is inherited: "stopped" from the top level, and the board driver
// loaded because no "drivers" key is given. The second boot replaces both: its timer runs, and a
// list naming just DiskCapsuleDxe turns the board driver off.
TEST(ScenarioKeyRegistry, BootKeysInABootOverrideTheTopLevel) {
  const char* Text = R"({"variables": [{"name": "A", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",
                                         "data": "01"}],
                         "pm-timer": "stopped",
                         "boots": [{}, {"pm-timer": "running", "drivers": ["DiskCapsuleDxe"]}]})";
  emu::board::Scenario Board;
  std::string Error;
  ASSERT_TRUE(dxe_tools::ParseScenario(Text, "s.json", &Board, &Error)) << Error;
  // Fatal on a mismatch, because the checks below index both boots.
  ASSERT_EQ(Board.Boots.size(), 2u);
  EXPECT_EQ(Board.Variables.size(), 1u);
  EXPECT_FALSE(Board.Boots[0].PmTimerRunning);
  EXPECT_TRUE(Board.Boots[0].LoadBoardDriver);
  EXPECT_TRUE(Board.Boots[1].PmTimerRunning);
  EXPECT_FALSE(Board.Boots[1].LoadBoardDriver);
  EXPECT_TRUE(Board.Boots[1].LoadCapsuleDriver);
}

// The type itself is the key for Parts.Find and Parts.Get; the test needs no other registration to
// store it.
struct DiskSettings {
  std::vector<std::string> Disks;
};

// Copies a boot by construction and then by assignment, each time changing one side and reading
// the other, so storage shared between copies would be caught.
TEST(PartStore, DeviceSettingsTravelWithACopyOfTheirBoot) {
  emu::board::BootSpec First;
  // Find returns null for settings that were never stored, while Get on the next line creates them
  // on first use.
  EXPECT_EQ(First.Parts.Find<DiskSettings>(), nullptr);
  First.Parts.Get<DiskSettings>().Disks.push_back("disk0");
  emu::board::BootSpec Second = First; // as a boot past the last entry repeats it
  Second.Parts.Get<DiskSettings>().Disks.push_back("disk1");
  ASSERT_NE(First.Parts.Find<DiskSettings>(), nullptr);
  EXPECT_EQ(First.Parts.Find<DiskSettings>()->Disks, std::vector<std::string>{"disk0"});
  EXPECT_EQ(Second.Parts.Find<DiskSettings>()->Disks, (std::vector<std::string>{"disk0", "disk1"}));
  // Assignment must replace the settings First already holds: its one disk becomes two. Clearing
  // Second afterwards must leave those two in place.
  First = Second;
  Second.Parts.Get<DiskSettings>().Disks.clear();
  EXPECT_EQ(First.Parts.Find<DiskSettings>()->Disks.size(), 2u);
}

// Boots the reference board once for the whole suite, and its tests share the result through the
// static pointer. They should only read it, since a change made by one test would be seen by the
// next.
class ReferenceBoot : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    emu::board::BootRunner Runner(emu::board::ReferenceBoard(),
                                  {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    // The result is moved to the heap because it has to outlive this function, whereas the runner
    // is destroyed on return, before the first test reads the result.
    Boot = new emu::board::BootResult(Runner.Boot());
  }
  static void TearDownTestSuite() { delete Boot; }
  static inline emu::board::BootResult* Boot = nullptr;
};

// Sections are built one at a time into separate objects, because in a shared object a second
// write to the same key would silently replace the first. SIZE_MAX marks the report's own key, as
// no section index reaches it.
TEST_F(ReferenceBoot, EachReportKeyComesFromOneSection) {
  std::map<std::string, size_t> Owners = {{"boot", SIZE_MAX}}; // the report's own key
  size_t Index = 0;
  for (const dxe_tools::ReportSection* Section : dxe_tools::AllReportSections()) {
    nlohmann::ordered_json Alone = nlohmann::ordered_json::object();
    Section->Build(*Boot, Alone);
    // A section must write at least one key for this boot, even when it has nothing to list.
    EXPECT_FALSE(Alone.empty()) << "section " << Index;
    for (const auto& [Key, Value] : Alone.items()) {
      auto [It, New] = Owners.emplace(Key, Index);
      EXPECT_TRUE(New) << "\"" << Key << "\" written by section " << Index << " and by "
                       << It->second;
    }
    ++Index;
  }
}

// Relies on ordered_json keeping keys in the order they were inserted; the plain json type would
// sort them by name and hide a section that moved.
TEST_F(ReferenceBoot, BootReportKeysStandInTheDocumentedOrder) {
  nlohmann::ordered_json Report = dxe_tools::BuildReport(emu::board::ReferenceBoard(), {*Boot});
  std::vector<std::string> Keys;
  for (const auto& [Key, Value] : Report["boots"][0].items()) {
    Keys.push_back(Key);
  }
  // The whole list is compared, so a key that is added, dropped or moved fails the test. A new
  // section's keys have to be entered here at the place where the report writes them.
  const std::vector<std::string> Expected = {"boot",
                                             "virtual-time-ns",
                                             "ended-by",
                                             "images",
                                             "timeline",
                                             "post-codes",
                                             "status-codes",
                                             "smbios-protocol",
                                             "smbios",
                                             "acpi",
                                             "variables-written",
                                             "variables-deleted",
                                             "pcd-reads",
                                             "events-armed",
                                             "events-closed",
                                             "pool-left-over",
                                             "pool-leaked",
                                             "pool-kept-for-exit-boot-services",
                                             "pool-long-lived",
                                             "breaches",
                                             "faults-injected",
                                             "pointers-converted",
                                             "variables-at-end",
                                             "events-open-at-end",
                                             "stack-high-water",
                                             "firmware-management",
                                             "progress-display",
                                             "capsule-handlers",
                                             "capsule-handler-calls",
                                             "capsule-results",
                                             "mtrr-changes",
                                             "memory-attribute-requests",
                                             "board-devices",
                                             "sensor-hub",
                                             "s3-boot-script",
                                             "left-by-os",
                                             "volumes",
                                             "adapters",
                                             "hardware-error-records",
                                             "tpm",
                                             "capsule-road",
                                             "capsule-services",
                                             "hob-list"};
  EXPECT_EQ(Keys, Expected);
}

} // namespace
