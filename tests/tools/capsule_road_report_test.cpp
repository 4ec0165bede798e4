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
  // The whole array is compared, so an extra file, a missing one or another order fails as well as
  // a wrong reason.
  EXPECT_EQ(Roads[0]["files"], Json::parse(R"([
    {"volume": "disk0", "name": "Broken.cap", "fate": "deleted",
     "why": "not delivered: its size disagrees with its header, or its capsule was dropped"},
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

} // namespace
