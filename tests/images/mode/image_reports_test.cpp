// A boot on the shipped images reports what the same boot reports on the driver shared objects,
// key for key, for every example scenario and the built-in reference board: only host addresses
// and the images' own description may differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/boot/boot_runner.h"
#include "platform/boot/scenario.h"
#include "tools/diff/boot_input.h"
#include "tools/diff/json_diff.h"
#include "tools/report.h"
#include "tools/scenario/image_files.h"

namespace emu::test {
namespace {

std::string DriverFolder() {
  return std::filesystem::path(DXE_BOARD_DRIVER).parent_path().string();
}

std::string Differences(const nlohmann::ordered_json& Shared,
                        const nlohmann::ordered_json& Images) {
  std::string Text;
  for (const dxe_diff::Difference& D : dxe_diff::CompareJson(Shared, Images)) {
    if (!dxe_diff::OnlyTheBuildDiffers(D)) {
      Text += "  " + dxe_diff::DifferenceText(D) + "\n";
    }
  }
  return Text;
}

std::vector<std::string> ExampleScenarios() {
  std::vector<std::string> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(DXE_SCENARIO_DIR)) {
    if (Entry.path().extension() == ".json") {
      Files.push_back(Entry.path().string());
    }
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

TEST(ImageReports, EveryExampleScenarioReportsAlikeOnTheImages) {
  const std::vector<std::string> Files = ExampleScenarios();
  ASSERT_FALSE(Files.empty());
  dxe_tools::SetImageFolders(dxe_tools::ImageFoldersFor(DriverFolder())); // embedded drivers
  for (const std::string& File : Files) {
    dxe_diff::BootSide Shared, Images;
    std::string Error;
    ASSERT_TRUE(dxe_diff::LoadSide(File, DriverFolder(), &Shared, &Error)) << Error;
    ASSERT_TRUE(dxe_diff::LoadSide(File, DXE_IMAGES_DIR, &Images, &Error, true)) << Error;
    EXPECT_EQ(Differences(Shared.Model, Images.Model), "") << File;
  }
}

TEST(ImageReports, TheReferenceBoardReportsAlikeOnTheImages) {
  const board::Scenario Board = board::ReferenceBoard();
  board::BootRunner OnShared(Board, board::DriversIn(DriverFolder()));
  board::BootRunner OnImages(Board, board::ImagesIn(DXE_IMAGES_DIR));
  const auto Shared = dxe_tools::BuildReport(Board, OnShared.BootAll());
  const auto Images = dxe_tools::BuildReport(Board, OnImages.BootAll());
  EXPECT_EQ(Differences(Shared, Images), "");
  // The images ran: the report describes them as PE32+ images.
  EXPECT_NE(Images.dump().find("PE32+"), std::string::npos);
}

} // namespace
} // namespace emu::test
