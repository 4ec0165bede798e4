// The exported artifacts of the reference board, read back by dmidecode and as JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"

namespace {

std::string ReadText(const std::filesystem::path& Path) {
  std::ifstream File(Path);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

class ReferenceExport : public ::testing::Test {
protected:
  void SetUp() override {
    ToolRun Run = RunBootTool("--export " + Folder.Path.string());
    ASSERT_EQ(Run.Status, 0) << Run.Out;
  }
  TempFolder Folder;
};

TEST_F(ReferenceExport, DmidecodeDecodesEveryRecord) {
  ToolRun Dump = RunCommand(std::string(DXE_DMIDECODE) + " --from-dump " +
                            (Folder.Path / "smbios.bin").string());
  ASSERT_EQ(Dump.Status, 0) << Dump.Out;
  EXPECT_EQ(Dump.Out.find("Invalid"), std::string::npos) << Dump.Out;
  EXPECT_EQ(Dump.Out.find("truncated"), std::string::npos) << Dump.Out;

  std::regex Header(R"(Handle 0x([0-9A-F]{4}), DMI type (\d+), (\d+) bytes)");
  std::vector<std::string> Records;
  for (std::sregex_iterator It(Dump.Out.begin(), Dump.Out.end(), Header), End; It != End; ++It) {
    Records.push_back((*It)[2].str() + "/" + (*It)[3].str());
  }
  // System information, baseboard, two FVI lists (5 + 7 x 3 and 5 + 7 x 2 bytes), the board's
  // own FVI record (5 + 7 x 12 bytes), end of table.
  EXPECT_EQ(Records,
            (std::vector<std::string>{"1/27", "2/15", "221/26", "221/19", "221/89", "127/4"}));
  EXPECT_NE(Dump.Out.find("System Information\n\tManufacturer: Contoso Computing\n\tProduct "
                          "Name: CX-7 Client Board"),
            std::string::npos)
      << Dump.Out;
  EXPECT_NE(Dump.Out.find("Base Board Information\n\tManufacturer: Contoso Computing"),
            std::string::npos);
  EXPECT_NE(Dump.Out.find("Handle 0x0002, DMI type 221, 26 bytes\nOEM-specific Type"),
            std::string::npos);
  EXPECT_NE(Dump.Out.find("\t\tME Firmware\n\t\tConsumer\n"), std::string::npos);
}

TEST_F(ReferenceExport, VariablesAndReportAreJson) {
  auto Variables = nlohmann::json::parse(ReadText(Folder.Path / "variables.json"));
  // After the board's three boots, in the store's order: "Setup" and "MotherBoardHealth" from
  // the board, its boot option and order, the EC firmware's "LastUpdateTime" that the board
  // keeps, the LAN PHY's low byte (0x41 of 0x0141) stored on the first boot, the OsIndications
  // the OS set with bit 0x4 now cleared, the EC update's record and CapsuleLast, the two hardware
  // error records, and "CapsuleMax" that every capsule pass writes: "Capsule0064" in UCS-2 under
  // the capsule-report GUID, boot-services and runtime access.
  std::vector<std::string> Names;
  for (const auto& V : Variables) {
    Names.push_back(V["name"]);
  }
  ASSERT_EQ(Names, (std::vector<std::string>{"Setup", "MotherBoardHealth", "Boot0001", "BootOrder",
                                             "LastUpdateTime", "PlatformFviSetupDataVar",
                                             "OsIndications", "Capsule0000", "CapsuleLast",
                                             "HwErrRec0000", "HwErrRec0001", "CapsuleMax"}));
  EXPECT_EQ(Variables[5]["guid"], "F375CC65-6065-48F3-8370-6C6533741D3F");
  EXPECT_EQ(Variables[5]["attributes"], 3);
  EXPECT_EQ(Variables[5]["data"], "410000000000000000");
  // An average of 1.0 s over 9 boots and a loader start at 2.4 s in the two boots that reach
  // exit boot services (the delivery's cold reset comes before): (9 x 1.0 + 2.4) / 10 = 1.14 s,
  // then (10 x 1.14 + 2.4) / 11 = 1.254545454 s (0x4AC6D82E ns) over 11 boots.
  EXPECT_EQ(Variables[1]["data"], "2ED8C64A000000000B00000000000000");
  // 2026-11-02 14:05:00 as an EFI_TIME with an unspecified time zone.
  EXPECT_EQ(Variables[4]["guid"], "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60");
  EXPECT_EQ(Variables[4]["data"], "EA070B020E05000000000000FF070000");
  EXPECT_EQ(Variables[6]["data"], "0000000000000000");
  // 68 bytes of header, "EcUpdate.cap" and its NUL (26 bytes), an empty target (2 bytes).
  EXPECT_EQ(Variables[7]["decoded"]["total-size"], 96);
  EXPECT_EQ(Variables[7]["decoded"]["status"], "EFI_SUCCESS");
  EXPECT_EQ(Variables[7]["decoded"]["file-name"], "EcUpdate.cap");
  EXPECT_EQ(Variables[8]["decoded"]["names"], "Capsule0000");
  for (int I : {9, 10}) {
    EXPECT_EQ(Variables[I]["guid"], "414E6BDD-E47B-47CC-B244-BB61020CF516");
    EXPECT_EQ(Variables[I]["attributes"], 15);
  }
  EXPECT_EQ(Variables[11]["guid"], "39B68C46-F7FB-441B-B6EC-16B0F69821F3");
  EXPECT_EQ(Variables[11]["attributes"], 6);
  EXPECT_EQ(Variables[11]["data"], "430061007000730075006C0065003000300036003400");
  EXPECT_EQ(Variables[11]["decoded"]["names"], "Capsule0064");
  EXPECT_FALSE(Variables[0].contains("decoded"));
  EXPECT_EQ(Variables[0]["guid"], "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
  EXPECT_EQ(Variables[0]["attributes"], 7);
  std::string Data = Variables[0]["data"];
  EXPECT_EQ(Data.size(), 2048u);
  EXPECT_EQ(Data.substr(0, 8), "01080F16");

  auto Report = nlohmann::json::parse(ReadText(Folder.Path / "report.json"));
  ASSERT_EQ(Report["boots"].size(), 3u);
  EXPECT_EQ(Report["boots"][0]["smbios"].size(), 5u);
  EXPECT_TRUE(Report["boots"][0]["ended-by"].is_null());
  EXPECT_EQ(Report["boots"][1]["ended-by"]["reset"], "cold");
  EXPECT_TRUE(Report["boots"][2]["ended-by"].is_null());
  // The capsule file is gone after its delivery; the boot loader stays.
  EXPECT_TRUE(std::filesystem::is_directory(Folder.Path / "volumes/disk0/EFI/UpdateCapsule"));
  EXPECT_FALSE(
      std::filesystem::exists(Folder.Path / "volumes/disk0/EFI/UpdateCapsule/EcUpdate.cap"));
  EXPECT_TRUE(std::filesystem::exists(Folder.Path / "volumes/disk0/EFI/Boot/BOOTX64.EFI"));
}

} // namespace
