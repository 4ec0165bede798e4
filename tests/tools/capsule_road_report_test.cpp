// The report's capsule road: which files the scan listed and what became of them, where each
// delivered capsule came from, the records written and the reset, on the reference board's road,
// the capsule files example and a delivery from the backup after a power loss.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"
#include "tools/report.h"
#include "tools/scenario_json.h"

namespace {

using Json = nlohmann::ordered_json;

// Boots the scenario Boots times in one runner and builds one report over all of them, then pulls
// out each boot's "capsule-road". Roads[0] is the first boot, and a boot without a capsule keeps
// its place as null, so later indexes don't shift. Boot is const here, so the lookup cannot insert
// a missing key: the report has to write "capsule-road" for every boot, null included.
Json RoadsOf(const emu::board::Scenario& Board, unsigned Boots) {
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  Json Report = dxe_tools::BuildReport(Board, Runner.BootAll(Boots));
  Json Roads = Json::array();
  for (const auto& Boot : Report["boots"]) {
    Roads.push_back(Boot["capsule-road"]);
  }
  return Roads;
}

TEST(CapsuleRoadReport, TheReferenceBoardsUpdateIsDeliveredFromItsFile) {
  Json Roads = RoadsOf(emu::board::ReferenceBoard(), 3);
  EXPECT_TRUE(Roads[0].is_null()); // the ordinary boot: no capsule
  EXPECT_TRUE(Roads[2].is_null()); // the boot that reads the record
  const Json& Road = Roads[1];
  // Stops the test here if the road is null, since indexing a const null by key below would throw
  // instead of giving a readable failure.
  ASSERT_FALSE(Road.is_null());
  // ordered_json compares objects in key order, so the expected text must list volume, name, fate
  // and why in the order the report writes them.
  EXPECT_EQ(Road["files"], Json::parse(R"([{"volume": "disk0", "name": "EcUpdate.cap",
    "fate": "deleted", "why": "its capsule was delivered"}])"));
  ASSERT_EQ(Road["capsules"].size(), 1u);
  EXPECT_EQ(Road["capsules"][0]["source"], "file EcUpdate.cap");
  EXPECT_EQ(Road["capsules"][0]["backed-up"], false);
  ASSERT_EQ(Road["capsules"][0]["calls"].size(), 1u);
  EXPECT_EQ(Road["capsules"][0]["calls"][0]["call"], "SetImage");
  EXPECT_EQ(Road["capsules"][0]["calls"][0]["status"], "EFI_SUCCESS");
  EXPECT_EQ(Road["records"], Json::parse(R"([{"name": "Capsule0000", "status": "EFI_SUCCESS"}])"));
  // No flash image was handed off on this road; the capsule files example below shows the other
  // case, where the reset is warm instead of cold.
  EXPECT_TRUE(Road["flash-image"].is_null());
  EXPECT_EQ(Road["reset"], "cold");
}

TEST(CapsuleRoadReport, FilesKeptAndDeletedSayWhy) {
  emu::board::Scenario Board;
  std::string Error;
  ASSERT_TRUE(dxe_tools::LoadScenarioFile(DXE_SCENARIO_DIR "/capsule-files.json", &Board, &Error))
      << Error;
  Json Roads = RoadsOf(Board, 2);
  EXPECT_EQ(Roads[0]["files"], Json::parse(R"([
    {"volume": "disk0", "name": "Broken.cap", "fate": "deleted",
     "why": "not delivered: its size disagrees with its header"},
    {"volume": "disk0", "name": "Pinned.cap", "fate": "kept", "why": "read-only"},
    {"volume": "disk0", "name": "Firmware.bin", "fate": "kept",
     "why": "a flash image, handed off through FlashUpdateImageName"}])"));
  EXPECT_EQ(Roads[0]["flash-image"], "EFI/UpdateCapsule/Firmware.bin");
  EXPECT_EQ(Roads[0]["reset"], "warm");
  EXPECT_TRUE(Roads[1].is_null()); // the bit is spent; the hand-off is the earlier boot's
}

TEST(CapsuleRoadReport, ACapsuleReadBackFromTheBackupNamesItsSource) {
  emu::board::Scenario Board;
  std::string Error;
  // The first boot gets the capsule from a HOB and loses power at SetImage. The second boot's
  // entry is empty and no capsule file is described, so the capsule delivered there can come only
  // from what the first boot backed up.
  ASSERT_TRUE(dxe_tools::ParseScenario(R"({
    "volumes": [{}], "boot-options": [{"number": 1, "volume": "disk0"}], "boot-next": 1,
    "firmware-management": [{"image-type": "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60"}],
    "boots": [
      {"hobs": [{"capsule": {"fmp": {"payloads": [
         {"image-type": "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60", "image": "01 02 03"}]}}}],
       "faults": [{"service": "FMP.SetImage", "power-loss": true}]},
      {}]})",
                                       "road.json", &Board, &Error))
      << Error;
  Json Roads = RoadsOf(Board, 2);
  ASSERT_EQ(Roads[0]["capsules"].size(), 1u);
  EXPECT_EQ(Roads[0]["capsules"][0]["source"], "capsule HOB");
  EXPECT_EQ(Roads[0]["capsules"][0]["backed-up"], true);
  EXPECT_EQ(Roads[0]["reset"], "power loss");
  ASSERT_EQ(Roads[1]["capsules"].size(), 1u);
  EXPECT_EQ(Roads[1]["capsules"][0]["source"], "backup file");
  // The interrupted delivery ends in the power loss; the repeated one gets as far as its record
  // and a reset of its own.
  EXPECT_EQ(Roads[1]["records"].size(), 1u);
  EXPECT_EQ(Roads[1]["reset"], "cold");
}

Json ReportOf(const std::string& Text, unsigned Boots) {
  emu::board::Scenario Board;
  std::string Error;
  EXPECT_TRUE(dxe_tools::ParseScenario(Text, "road.json", &Board, &Error)) << Error;
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return dxe_tools::BuildReport(Board, Runner.BootAll(Boots));
}

// A volume whose boot option is BootNext, the EC instance, OsIndications asking for the scan, and
// the files given.
std::string FileRoad(const std::string& Files, const std::string& More = "") {
  return R"({"volumes": [{"files": [)" + Files + R"(]}],
    "boot-options": [{"number": 1, "volume": "disk0"}], "boot-next": 1,
    "variables": [{"name": "OsIndications", "guid": "8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
                   "data": "04 00 00 00 00 00 00 00"}],
    "firmware-management": [{"image-type": "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60"}])" +
         More + "}";
}
const std::string kEc = "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60";
const std::string kOther = "0E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F61";

// The label of each file comes from what the pass did with it.
TEST(CapsuleRoadReport, EachFilesLabelSaysWhatHappenedToIt) {
  struct Case {
    const char* What;
    std::string File;
    std::string More;
    const char* Fate;
    const char* Why;
  };
  const Case Cases[] = {
      {"a capsule no instance takes: recorded and reset",
       R"({"path": "\\EFI\\UpdateCapsule\\a.cap", "capsule": {"fmp": {"payloads": [
          {"image-type": ")" +
           kOther + R"(", "image": "01 02"}]}}})",
       "", "deleted", "its capsule was recorded, no instance took a payload"},
      {"a capsule that is dropped",
       R"({"path": "\\EFI\\UpdateCapsule\\a.cap", "capsule": {"fmp": {"offsets": [4096],
          "payloads": [{"image-type": ")" +
           kEc + R"(", "image": "01 02"}]}}})",
       "", "deleted", "not delivered: its capsule was dropped"},
      {"a hidden file is never listed",
       R"({"path": "\\EFI\\UpdateCapsule\\a.cap", "attributes": ["hidden"],
          "hex": "01 02 03"})",
       "", "kept", "hidden or system: the listing leaves it out"},
      {"a Delete the medium refuses after the delivery",
       R"({"path": "\\EFI\\UpdateCapsule\\a.cap", "capsule": {"fmp": {"payloads": [
          {"image-type": ")" +
           kEc + R"(", "image": "01 02"}]}}})",
       R"(, "faults": [{"service": "File.Delete", "ordinal": 0,
                        "status": "EFI_WARN_DELETE_FAILURE"}])",
       "kept", "delivered, but its Delete answered EFI_WARN_DELETE_FAILURE"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Json Road = ReportOf(FileRoad(C.File, C.More), 1)["boots"][0]["capsule-road"];
    ASSERT_FALSE(Road.is_null());
    ASSERT_EQ(Road["files"].size(), 1u);
    EXPECT_EQ(Road["files"][0]["fate"], C.Fate);
    EXPECT_EQ(Road["files"][0]["why"], C.Why);
  }
}

TEST(CapsuleRoadReport, CallsStandUnderTheCapsuleThatMadeThem) {
  // One FMP capsule with two payloads from a HOB, after two capsules for a handler.
  const std::string Handler = "44332211-6655-8877-99AA-BBCCDDEEFF00";
  const std::string Handed = R"({"capsule": {"data": ")" +
                             std::string("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 1C 00 "
                                         "00 00 00 00 00 00 20 00 00 00 00 00 00 00") +
                             R"("}})";
  Json Report = ReportOf(R"({
    "volumes": [{}], "boot-options": [{"number": 1, "volume": "disk0"}], "boot-next": 1,
    "firmware-management": [{"image-type": ")" +
                             kEc + R"("}],
    "capsule-handlers": [{"guid": ")" +
                             Handler + R"("}],
    "hobs": [)" + Handed + "," +
                             Handed + R"(,
      {"capsule": {"fmp": {"payloads": [{"image-type": ")" +
                             kEc + R"(", "image": "01"},
                                        {"image-type": ")" +
                             kEc + R"(", "image": "02"}]}}}]})",
                         1);
  const Json& Capsules = Report["boots"][0]["capsule-road"]["capsules"];
  ASSERT_EQ(Capsules.size(), 3u) << Capsules.dump(1);
  for (int I = 0; I < 2; I++) {
    EXPECT_EQ(Capsules[I]["source"], "capsule HOB");
    ASSERT_EQ(Capsules[I]["calls"].size(), 1u);
    EXPECT_EQ(Capsules[I]["calls"][0]["call"], "capsule handler");
  }
  EXPECT_EQ(Capsules[2]["backed-up"], true);
  ASSERT_EQ(Capsules[2]["calls"].size(), 2u);
  EXPECT_EQ(Capsules[2]["calls"][1]["call"], "SetImage");
  EXPECT_EQ(Report["boots"][0]["capsule-road"]["records"].size(), 2u);
}

// What the firmware refused is shown where it struck: a failed record write in the variable list
// and the road, a failed Delete in the volume's calls.
TEST(CapsuleRoadReport, RefusedCallsAppearInTheVariableAndVolumeLists) {
  const std::string File = R"({"path": "\\EFI\\UpdateCapsule\\a.cap", "capsule": {"fmp":
      {"payloads": [{"image-type": ")" +
                           kEc + R"(", "image": "01 02"}]}}})";
  Json Boot = ReportOf(FileRoad(File, R"(, "faults": [
      {"service": "SetVariable", "ordinal": 2, "status": "EFI_OUT_OF_RESOURCES"},
      {"service": "File.Delete", "ordinal": 1, "status": "EFI_WARN_DELETE_FAILURE"}])"),
                       1)["boots"][0];
  Json Refused = Json::array();
  for (const auto& V : Boot["variables-written"]) {
    if (V["status"] != "EFI_SUCCESS") {
      Refused.push_back(V["name"]);
    }
  }
  EXPECT_EQ(Refused, Json::parse(R"(["Capsule0000"])")) << Boot["variables-written"].dump(1);
  EXPECT_EQ(Boot["capsule-road"]["records"],
            Json::parse(R"([{"name": "Capsule0000", "status": "EFI_OUT_OF_RESOURCES"}])"));
  bool DeleteShown = false;
  for (const auto& Call : Boot["volumes"][0]["calls"]) {
    DeleteShown = DeleteShown ||
                  (Call["call"] == "File.Delete" && Call["status"] == "EFI_WARN_DELETE_FAILURE");
  }
  EXPECT_TRUE(DeleteShown) << Boot["volumes"][0]["calls"].dump(1);
}

} // namespace
