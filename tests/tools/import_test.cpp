// dxe-import: an export of the reference board read back as a real machine's files (the
// dmidecode dump and the acpidump text) gives a scenario whose boot publishes the same SMBIOS
// structures; files that are not what they claim get one message and exit status 2.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"

namespace {

using Json = nlohmann::ordered_json;

Json ReadJson(const std::filesystem::path& Path) {
  std::ifstream File(Path);
  return Json::parse(File);
}

// A structure by what it holds: its type, fields other than handles, and strings.
std::string Content(const Json& S) {
  Json Fields = Json::array();
  for (const auto& Field : S.value("fields", Json::array())) {
    if (!(Field.is_array() && Field[0].get<std::string>().ends_with("Handle"))) {
      Fields.push_back(Field);
    }
  }
  return Json{S["type"], Fields, S.value("entries", Json()), S["strings"]}.dump();
}

std::multiset<std::string> Contents(const Json& Structures) {
  std::multiset<std::string> Out;
  for (const auto& S : Structures) {
    Out.insert(Content(S));
  }
  return Out;
}

TEST(Import, AnExportOfTheReferenceBoardComesBackWhole) {
  TempFolder Work;
  const auto Original = Work.Path / "original", Again = Work.Path / "again";
  ASSERT_EQ(RunBootTool("--boots 1 --export " + Original.string()).Status, 0);
  // The board driver publishes a telemetry table of its own again, so the exported one stays out.
  ToolRun Import = RunCommand("(" + std::string(DXE_IMPORT_TOOL) + " --smbios " +
                              (Original / "smbios.bin").string() + " --acpi " +
                              (Original / "acpi/acpidump.txt").string() + " --drop-table PTDT > " +
                              (Work.Path / "board.json").string() + ")");
  ASSERT_EQ(Import.Status, 0) << Import.Out;
  EXPECT_NE(Import.Out.find("dxe-import: note: FPDT left out"), std::string::npos) << Import.Out;
  const Json Scenario = ReadJson(Work.Path / "board.json");
  std::map<std::string, int> Kinds;
  for (const auto& Hob : Scenario["hobs"]) {
    ++Kinds[Hob.begin().key()];
  }
  // Two processors and their six caches become the driver's HOBs; system, baseboard and the
  // three FVI records go in as they stand.
  EXPECT_EQ(Kinds, (std::map<std::string, int>{{"cache", 6}, {"processor", 2}, {"smbios", 5}}));
  EXPECT_EQ(Scenario["acpi"], Json::parse(R"({"rsdp-revision": 2, "tables": []})"));

  ToolRun Boot =
      RunBootTool((Work.Path / "board.json").string() + " --boots 1 --export " + Again.string());
  ASSERT_EQ(Boot.Status, 0) << Boot.Out;
  const Json Before = ReadJson(Original / "report.json")["boots"][0]["smbios"];
  const Json After = ReadJson(Again / "report.json")["boots"][0]["smbios"];
  std::multiset<std::string> Extra = Contents(After);
  for (const std::string& C : Contents(Before)) {
    auto Found = Extra.find(C);
    ASSERT_NE(Found, Extra.end()) << "missing after the import: " << C;
    Extra.erase(Found);
  }
  // The board driver's own FVI record, published again on the imported board.
  ASSERT_EQ(Extra.size(), 1u);
  EXPECT_EQ(Json::parse(*Extra.begin())[0], 221);
  EXPECT_EQ(ReadJson(Again / "report.json")["boots"][0]["dangling-references"], nullptr);
}

TEST(Import, FilesThatAreNotWhatTheyClaimAreBadInput) {
  TempFolder Work;
  const std::string Text = Work.Write("text.bin", "hello");
  const std::string Short = Work.Write("short.bin", std::string("_SM3_\x00\x00\x00\x00\x00\x00\x00"
                                                                "\x10\x00\x00\x00\x00\x10\x00\x00"
                                                                "\x00\x00\x00\x00\x00",
                                                                24));
  const std::string Dump = Work.Write("acpi.txt", "DSDT @ 0x0\n    0000: 44 53 ZZ\n");
  const struct {
    std::string Arguments, Message;
  } Cases[] = {
      {"", "dxe-import: nothing to import: give --smbios FILE, --acpi FILE or both"},
      {"--smbios " + Text, "dxe-import: " + Text + ": no SMBIOS entry point at the start"},
      {"--smbios " + Short, "places the table at 0x00001000, past the file's end (24 bytes)"},
      {"--acpi " + Dump, "dxe-import: " + Dump + ": line 2 is neither a table's"},
      {"--acpi " + Text, "line 1 is neither"},
      {"--smbios " + (Work.Path / "absent").string(), "cannot be read"},
  };
  for (const auto& C : Cases) {
    ToolRun Run = RunCommand(std::string(DXE_IMPORT_TOOL) + " " + C.Arguments);
    EXPECT_EQ(Run.Status, 2) << C.Arguments << "\n" << Run.Out;
    EXPECT_NE(Run.Out.find(C.Message), std::string::npos) << C.Arguments << "\n" << Run.Out;
    EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), 1) << Run.Out;
  }
}

// A table of the board's own is installed before the drivers load, listed in the root, its
// checksum set by the platform, and exported as it stood.
TEST(Import, TheBoardsOwnTablesAreInstalled) {
  TempFolder Work;
  const std::string Scenario = Work.Write("tables.json", R"({"acpi": {"tables": [[
    "54 45 53 54 28 00 00 00 01 00 43 4F 4E 54 53 4F 43 58 37 20 20 20 20 20",
    "01 00 00 00 43 54 53 4F 01 00 00 00 AA BB CC DD"]]}})");
  ToolRun Run = RunBootTool(Scenario + " --json --export " + (Work.Path / "out").string());
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  const Json Acpi = Json::parse(Run.Out)["boots"][0]["acpi"];
  ASSERT_GE(Acpi["tables"].size(), 2u) << Acpi.dump();
  EXPECT_EQ(Acpi["tables"][0]["signature"], "TEST");
  EXPECT_EQ(Acpi["tables"][0]["length"], 40);
  EXPECT_EQ(Acpi["tables"][0]["checksum-right"], true);
  std::ifstream Table(Work.Path / "out/acpi/TEST.bin", std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(Table)), {});
  ASSERT_EQ(Bytes.size(), 40u);
  EXPECT_EQ(Bytes.substr(36), "\xAA\xBB\xCC\xDD");
}

// A dump as dmidecode --dump-bin writes it: a 3.x entry point at 0, the table at 0x20.
std::string DumpOf(const std::string& Table) {
  std::string Dump("_SM3_", 5);
  Dump.resize(32, '\0');
  Dump[12] = static_cast<char>(Table.size() & 0xFF);
  Dump[13] = static_cast<char>(Table.size() >> 8);
  Dump[16] = 0x20;
  return Dump + Table;
}

// Texts a scenario cannot hold as they stand are made printable ASCII of at most 255 characters,
// and the note says so; the scenario then boots.
TEST(Import, StringsBecomeTextsAScenarioHolds) {
  TempFolder Work;
  const std::string Long(300, 'L');
  const std::string Table = std::string("\x0B\x05\x00\x00\x02", 5) + "Caf\xE9\x01" + '\0' + Long +
                            '\0' + '\0' + std::string("\x7F\x04\x01\x00\x00\x00", 6);
  const std::string Dump = Work.Write("oem.bin", DumpOf(Table));
  ToolRun Run = RunCommand("(" + std::string(DXE_IMPORT_TOOL) + " --smbios " + Dump + " > " +
                           (Work.Path / "board.json").string() + ")");
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  EXPECT_NE(Run.Out.find("read '?'"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("a string of 300 characters is cut to 255"), std::string::npos) << Run.Out;
  const Json Hob = ReadJson(Work.Path / "board.json")["hobs"][0]["smbios"];
  EXPECT_EQ(Hob["type"], 11);
  EXPECT_EQ(Hob["strings"], Json::array({"Caf??", std::string(255, 'L')}));
  EXPECT_EQ(RunBootTool((Work.Path / "board.json").string() + " --boots 1 > /dev/null").Status, 0);
}

} // namespace
