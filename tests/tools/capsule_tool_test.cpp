// dxe-capsule as the stock-firmware test runs it: a description and a driver file in, the capsule
// file's bytes out as the firmware-management capsule layout gives them; bad input named, exit 2.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/tools/tool_run.h"

namespace {

ToolRun RunCapsuleTool(const std::string& Arguments) {
  return RunCommand(std::string(DXE_CAPSULE_TOOL) + " " + Arguments);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(File), {}};
}

TEST(CapsuleTool, WritesTheDriverThenThePayloadBehindTheOffsetList) {
  TempFolder Folder;
  std::string Description = Folder.Write(
      "fmp.json", R"({"payloads": [{"image-type": "8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
                                     "version": 2, "image": "AA BB"}]})");
  std::string Driver = Folder.Write("driver.efi", "DRV!");
  std::string Out = (Folder.Path / "update.cap").string();
  ToolRun Run = RunCapsuleTool(Description + " " + Out + " --driver " + Driver);
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  const std::vector<uint8_t> Expected = {
      // capsule header: firmware-management capsule GUID, HeaderSize 28, flags, size 98
      0xED, 0xD5, 0xCB, 0x6D, 0x2D, 0xE8, 0x44, 0x4C, 0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9,
      0x2A, 0x1C, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x62, 0, 0, 0,
      // body: version 1, one driver, one payload, offsets 24 and 28
      1, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0,
      // the driver's bytes
      'D', 'R', 'V', '!',
      // version 2 payload header: image type, index 1, image size 2, no vendor code, instance 0
      2, 0, 0, 0, 0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11, 0xAA, 0x0D, 0x00, 0xE0, 0x98,
      0x03, 0x2B, 0x8C, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // the image
      0xAA, 0xBB};
  EXPECT_EQ(ReadBytes(Out), Expected);
}

TEST(CapsuleTool, BadInputIsNamedWithExitStatusTwo) {
  TempFolder Folder;
  std::string Good = Folder.Write("good.json", R"({"payloads": []})");
  std::string NoType = Folder.Write("notype.json", R"({"payloads": [{"image": "00"}]})");
  std::string Broken = Folder.Write("broken.json", "{");
  std::string Out = (Folder.Path / "out.cap").string();
  const struct {
    std::string Arguments;
    std::string Message;
  } Cases[] = {
      {(Folder.Path / "absent.json").string() + " " + Out, "absent.json: cannot read it"},
      {NoType + " " + Out, "payloads[0]: missing key \"image-type\""},
      {Broken + " " + Out, "broken.json: "},
      {Good + " " + Out + " --driver " + (Folder.Path / "absent.efi").string(),
       "absent.efi: cannot read it"},
      {Good, "OUTPUT is required"},
  };
  for (const auto& Case : Cases) {
    ToolRun Run = RunCapsuleTool(Case.Arguments);
    EXPECT_EQ(Run.Status, 2) << Case.Arguments;
    EXPECT_NE(Run.Out.find(Case.Message), std::string::npos) << Run.Out;
  }
  EXPECT_FALSE(std::filesystem::exists(Out));
}

} // namespace
