// The exported artifacts of the reference board, read back by dmidecode and as JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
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
  // System information, baseboard, two FVI lists (5 + 7 x 3 and 5 + 7 x 2 bytes), six caches in
  // the long form (27 bytes), two processors (48 bytes), the board's own FVI record (5 + 7 x 12
  // bytes), end of table.
  EXPECT_EQ(Records,
            (std::vector<std::string>{"1/27", "2/15", "221/26", "221/19", "7/27", "7/27", "7/27",
                                      "7/27", "7/27", "7/27", "4/48", "4/48", "221/89", "127/4"}));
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
  // After the board's three boots, in the store's order: "Setup", "MotherBoardHealth" and
  // "PchSetup" (its sensor-hub request served and cleared) from the board, its boot option and
  // order, the EC firmware's "LastUpdateTime" that the board keeps, the LAN PHY's low byte (0x41 of
  // 0x0141) stored on the first boot, the OsIndications the OS set with bit 0x4 now cleared, the EC
  // update's record and CapsuleLast, the two hardware error records, the platform's volatile
  // "OsIndicationsSupported", and "CapsuleMax" that every
  // capsule pass writes: "Capsule0064" in UCS-2 under the capsule-report GUID, boot-services and
  // runtime access.
  std::vector<std::string> Names;
  for (const auto& V : Variables) {
    Names.push_back(V["name"]);
  }
  ASSERT_EQ(Names,
            (std::vector<std::string>{"Setup", "MotherBoardHealth", "PchSetup", "Boot0001",
                                      "BootOrder", "LastUpdateTime", "PlatformFviSetupDataVar",
                                      "OsIndications", "Capsule0000", "CapsuleLast", "HwErrRec0000",
                                      "HwErrRec0001", "OsIndicationsSupported", "CapsuleMax"}));
  EXPECT_EQ(Variables[6]["guid"], "F375CC65-6065-48F3-8370-6C6533741D3F");
  EXPECT_EQ(Variables[6]["attributes"], 3);
  EXPECT_EQ(Variables[6]["data"], "410000000000000000");
  // An average of 1.0 s over 9 boots and a loader start at 2.4 s in the two boots that reach
  // exit boot services (the delivery's cold reset comes before): (9 x 1.0 + 2.4) / 10 = 1.14 s,
  // then (10 x 1.14 + 2.4) / 11 = 1.254545454 s (0x4AC6D82E ns) over 11 boots.
  EXPECT_EQ(Variables[1]["data"], "2ED8C64A000000000B00000000000000");
  // 2026-11-02 14:05:00 as an EFI_TIME with an unspecified time zone.
  EXPECT_EQ(Variables[5]["guid"], "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60");
  EXPECT_EQ(Variables[5]["data"], "EA070B020E05000000000000FF070000");
  EXPECT_EQ(Variables[7]["data"], "0000000000000000");
  // 68 bytes of header, "EcUpdate.cap" and its NUL (26 bytes), an empty target (2 bytes).
  EXPECT_EQ(Variables[8]["decoded"]["total-size"], 96);
  EXPECT_EQ(Variables[8]["decoded"]["status"], "EFI_SUCCESS");
  EXPECT_EQ(Variables[8]["decoded"]["file-name"], "EcUpdate.cap");
  EXPECT_EQ(Variables[9]["decoded"]["names"], "Capsule0000");
  for (int I : {10, 11}) {
    EXPECT_EQ(Variables[I]["guid"], "414E6BDD-E47B-47CC-B244-BB61020CF516");
    EXPECT_EQ(Variables[I]["attributes"], 15);
  }
  // File capsule delivery (0x4), FMP capsules (0x8) and capsule result variables (0x10).
  EXPECT_EQ(Variables[12]["attributes"], 6);
  EXPECT_EQ(Variables[12]["data"], "1C00000000000000");
  EXPECT_EQ(Variables[13]["guid"], "39B68C46-F7FB-441B-B6EC-16B0F69821F3");
  EXPECT_EQ(Variables[13]["attributes"], 6);
  EXPECT_EQ(Variables[13]["data"], "430061007000730075006C0065003000300036003400");
  EXPECT_EQ(Variables[13]["decoded"]["names"], "Capsule0064");
  EXPECT_FALSE(Variables[0].contains("decoded"));
  EXPECT_EQ(Variables[0]["guid"], "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
  EXPECT_EQ(Variables[0]["attributes"], 7);
  std::string Data = Variables[0]["data"];
  EXPECT_EQ(Data.size(), 2048u);
  EXPECT_EQ(Data.substr(0, 8), "01080F16");

  auto Report = nlohmann::json::parse(ReadText(Folder.Path / "report.json"));
  ASSERT_EQ(Report["boots"].size(), 3u);
  // Five structures (those from HOBs and the board's own FVI record), then two processors with
  // three caches each.
  EXPECT_EQ(Report["boots"][0]["smbios"].size(), 13u);
  EXPECT_TRUE(Report["boots"][0]["ended-by"].is_null());
  EXPECT_EQ(Report["boots"][1]["ended-by"]["reset"], "cold");
  EXPECT_TRUE(Report["boots"][2]["ended-by"].is_null());
  // The capsule file is gone after its delivery; the boot loader stays.
  EXPECT_TRUE(std::filesystem::is_directory(Folder.Path / "volumes/disk0/EFI/UpdateCapsule"));
  EXPECT_FALSE(
      std::filesystem::exists(Folder.Path / "volumes/disk0/EFI/UpdateCapsule/EcUpdate.cap"));
  EXPECT_TRUE(std::filesystem::exists(Folder.Path / "volumes/disk0/EFI/Boot/BOOTX64.EFI"));
}

// dmidecode's complaints about a structure it cannot take as it stands.
void ExpectNoWarnings(const std::string& Out) {
  for (const char* Warning :
       {"Invalid", "truncated", "BAD INDEX", "OUT OF SPEC", "Wrong", "Unsupported", "Bad", "<"}) {
    EXPECT_EQ(Out.find(Warning), std::string::npos) << Warning << " in:\n" << Out;
  }
}

// The processor and cache records built from HOB copies: socket "U3E1" and "To Be Filled By
// O.E.M." in serial number, asset tag and part number, the cache handles of their own package,
// and both string orders giving the same manufacturer and version.
TEST_F(ReferenceExport, DmidecodeDecodesProcessorsCachesAndFviWithoutWarnings) {
  ToolRun Dump = RunCommand(std::string(DXE_DMIDECODE) + " --from-dump " +
                            (Folder.Path / "smbios.bin").string() + " -t 4 -t 7 -t 221");
  ASSERT_EQ(Dump.Status, 0) << Dump.Out;
  ExpectNoWarnings(Dump.Out);
  const std::string Processor = "Processor Information\n"
                                "\tSocket Designation: U3E1\n"
                                "\tType: Central Processor\n"
                                "\tFamily: Core i7\n"
                                "\tManufacturer: Contoso Silicon\n";
  const std::string Tail = "\tSerial Number: To Be Filled By O.E.M.\n"
                           "\tAsset Tag: To Be Filled By O.E.M.\n"
                           "\tPart Number: To Be Filled By O.E.M.\n"
                           "\tCore Count: 2\n"
                           "\tCore Enabled: 2\n"
                           "\tThread Count: 2\n";
  for (const char* Handles : {"\tL1 Cache Handle: 0x0004\n\tL2 Cache Handle: 0x0005\n"
                              "\tL3 Cache Handle: 0x0006\n",
                              "\tL1 Cache Handle: 0x0007\n\tL2 Cache Handle: 0x0008\n"
                              "\tL3 Cache Handle: 0x0009\n"}) {
    EXPECT_NE(Dump.Out.find(Handles + Tail), std::string::npos) << Handles << Dump.Out;
  }
  size_t First = Dump.Out.find(Processor);
  ASSERT_NE(First, std::string::npos) << Dump.Out;
  EXPECT_NE(Dump.Out.find(Processor, First + 1), std::string::npos) << Dump.Out;
  EXPECT_NE(Dump.Out.find("\tVersion: Contoso Core X7-9700 @ 3.60GHz\n\tVoltage: 1.1 V\n"
                          "\tExternal Clock: 100 MHz\n\tMax Speed: 4900 MHz\n"
                          "\tCurrent Speed: 3600 MHz\n\tStatus: Populated, Enabled\n"),
            std::string::npos);
  EXPECT_NE(Dump.Out.find("Handle 0x0006, DMI type 7, 27 bytes\nCache Information\n"
                          "\tSocket Designation: L3 Cache\n"
                          "\tConfiguration: Enabled, Not Socketed, Level 3\n"
                          "\tOperational Mode: Write Back\n\tLocation: Internal\n"
                          "\tInstalled Size: 24 MB\n\tMaximum Size: 24 MB\n"),
            std::string::npos)
      << Dump.Out;
  // The board's FVI record: 12 entries, its first name "Lan Phy Version". The export is of the
  // board's last boot, which shows only the stored low byte (0x41) of the PHY's 0x0141 as build.
  EXPECT_NE(Dump.Out.find("DMI type 221, 89 bytes\nOEM-specific Type\n\tHeader and Data:\n"
                          "\t\tDD 59 0C 00 0C 01 00 00 00 00 41 00"),
            std::string::npos)
      << Dump.Out;
  EXPECT_NE(Dump.Out.find("\tStrings:\n\t\tLan Phy Version\n\t\tSensor Firmware Version\n"
                          "\t\tDebug Mode Status\n\t\tDisabled\n"),
            std::string::npos);
}

// An SMBIOS 3.0 table takes the short cache record (19 bytes, without the two 32-bit sizes), a
// 3.2 one the long record (27 bytes); dmidecode decodes both, the sizes from the 16-bit fields.
TEST(SmbiosVersionExport, CacheRecordFormFollowsTheTableVersion) {
  for (const auto& [Version, Length] : {std::pair{"3.0", "19"}, std::pair{"3.2", "27"}}) {
    SCOPED_TRACE(Version);
    TempFolder Folder;
    std::string Scenario = Folder.Write("cache.json", std::string(R"({
      "protocols": {"smbios-version": ")") + Version + R"("},
      "hobs": [
        {"cache": {"processor-index": 0, "socket-designation": 1, "cache-configuration": "0x0181",
                   "maximum-cache-size": 1280, "installed-size": 1280,
                   "supported-sram-type": "0x0020", "current-sram-type": "0x0020",
                   "error-correction-type": 5, "system-cache-type": 5, "associativity": 8,
                   "maximum-cache-size-2": 1280, "installed-cache-size-2": 1280,
                   "strings": ["L2 Cache"]}},
        {"processor": {"processor-index": 0, "processor-type": 3, "processor-family": "0xC6",
                       "manufacturer-first": true, "voltage": "0x8B", "status": "0x41",
                       "processor-upgrade": 1, "strings": ["Contoso Silicon", "X7"]}}
      ]})");
    ToolRun Run = RunBootTool(Scenario + " --export " + (Folder.Path / "out").string());
    ASSERT_EQ(Run.Status, 0) << Run.Out;
    ToolRun Dump = RunCommand(std::string(DXE_DMIDECODE) + " --from-dump " +
                              (Folder.Path / "out/smbios.bin").string() + " -t 4 -t 7");
    ASSERT_EQ(Dump.Status, 0) << Dump.Out;
    ExpectNoWarnings(Dump.Out);
    EXPECT_NE(Dump.Out.find(std::string("SMBIOS ") + Version + ".0 present."), std::string::npos);
    EXPECT_NE(Dump.Out.find(std::string("Handle 0x0000, DMI type 7, ") + Length +
                            " bytes\nCache Information\n\tSocket Designation: L2 Cache\n"
                            "\tConfiguration: Enabled, Not Socketed, Level 2\n"),
              std::string::npos)
        << Dump.Out;
    EXPECT_NE(Dump.Out.find("\tInstalled Size: 1280 kB\n\tMaximum Size: 1280 kB\n"),
              std::string::npos);
    EXPECT_NE(Dump.Out.find("\tL2 Cache Handle: 0x0000\n"), std::string::npos) << Dump.Out;
    EXPECT_NE(Dump.Out.find("\tVersion: X7\n"), std::string::npos) << Dump.Out;
  }
}

// Fields that outgrow a byte, read back by dmidecode: a family beyond 0xFF from Processor Family 2
// (the byte holds 0xFE), counts of 256 or more from the "Count 2" fields (the bytes hold 0xFF),
// and caches without a record as no handle at all (0xFFFF), not the handle of another structure.
TEST(SmbiosProcessorExport, WideFamilyAndCountsAndMissingCachesAsTheStandardSays) {
  TempFolder Folder;
  std::string Scenario = Folder.Write("processor.json", R"({
    "hobs": [
      {"processor": {"processor-index": 0, "processor-type": 3, "processor-family-2": "0x0101",
                     "manufacturer-first": true, "voltage": "0x8B", "status": "0x41",
                     "processor-upgrade": 1, "core-count": 300, "cores-enabled": 256,
                     "thread-count": 600, "strings": ["Contoso Silicon", "X9"]}}
    ]})");
  ToolRun Run = RunBootTool(Scenario + " --boots 1 --export " + (Folder.Path / "out").string());
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  ToolRun Dump = RunCommand(std::string(DXE_DMIDECODE) + " --from-dump " +
                            (Folder.Path / "out" / "smbios.bin").string() + " -t 4");
  ASSERT_EQ(Dump.Status, 0) << Dump.Out;
  ExpectNoWarnings(Dump.Out);
  EXPECT_NE(Dump.Out.find("\tFamily: ARMv8\n"), std::string::npos) << Dump.Out;
  EXPECT_NE(Dump.Out.find("\tL1 Cache Handle: Not Provided\n\tL2 Cache Handle: Not Provided\n"
                          "\tL3 Cache Handle: Not Provided\n"),
            std::string::npos)
      << Dump.Out;
  EXPECT_NE(Dump.Out.find("\tCore Count: 300\n\tCore Enabled: 256\n\tThread Count: 600\n"),
            std::string::npos)
      << Dump.Out;
}

} // namespace
