// The exported system resource table and the report's decoding of it, for the example of a
// capsule the OS asks for at run time: esrt.bin read back byte by byte against the standard's
// layout, and the text and JSON the report shows for the OS's calls and the carried capsule.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

TEST(CapsuleServicesExport, TheTableIsExportedAndTheRoadReported) {
  TempFolder Folder;
  ToolRun Run = RunBootTool(std::string(DXE_SCENARIO_DIR) + "/update-capsule.json --export " +
                            Folder.Path.string());
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  // One entry: FwClass 5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60 in its little-endian byte order,
  // FwType 2 (device firmware), FwVersion 3, LowestSupportedFwVersion 1, CapsuleFlags 0x00010000,
  // LastAttemptVersion 3 and LastAttemptStatus 0 (success): the update the boot before delivered.
  const std::vector<uint8_t> Expected = {
      1,    0,    0,    0,    1,    0,    0,    0,    1,    0,    0,    0,    0,    0,
      0,    0,    0x2B, 0x3A, 0x1F, 0x5E, 0x44, 0x7C, 0x6E, 0x4D, 0x9A, 0x10, 0x0B, 0x2C,
      0x3D, 0x4E, 0x5F, 0x60, 2,    0,    0,    0,    3,    0,    0,    0,    1,    0,
      0,    0,    0,    0,    1,    0,    3,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(ReadBytes(Folder.Path / "esrt.bin"), Expected);

  auto Report = nlohmann::json::parse(std::ifstream(Folder.Path / "report.json"));
  const auto& First = Report["boots"][0]["capsule-services"];
  ASSERT_EQ(First["os-update-capsule"].size(), 3u);
  EXPECT_EQ(First["os-update-capsule"][1]["call"], "UpdateCapsule");
  EXPECT_EQ(First["os-update-capsule"][1]["status"], "EFI_SUCCESS");
  EXPECT_TRUE(First["os-update-capsule"][2]["status"].is_null()); // the reset does not return
  const auto& Second = Report["boots"][1]["capsule-services"];
  ASSERT_EQ(Second["capsules-carried"].size(), 1u);
  EXPECT_EQ(Second["capsules-carried"][0]["guid"], "6DCBD5ED-E82D-4C44-BDA1-7194199AD92A");
  EXPECT_EQ(Second["capsules-carried"][0]["flags"], "0x00010000");
  EXPECT_TRUE(Second["esrt"].is_null()) << "the cold reset came before exit boot services";
  EXPECT_EQ(Report["boots"][1]["capsule-road"]["capsules"][0]["source"], "capsule HOB");
  EXPECT_EQ(Report["boots"][2]["capsule-services"]["esrt"]["entries"][0]["fw-type-text"],
            "device firmware");
}

} // namespace
