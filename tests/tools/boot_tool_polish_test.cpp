// What dxe-boot shows a firmware engineer beyond the boot itself: progress on a terminal, one
// clear message for each place it cannot write, and a report that names what it shows.
#include <gtest/gtest.h>

#include <map>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"
#include "tests/tools/tool_run.h"
#include "tools/report.h"
#include "tools/report/report_format.h"
#include "tools/report/smbios_references.h"

namespace {

using Json = nlohmann::ordered_json;

size_t Count(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    ++N;
  }
  return N;
}

std::string ReadText(const std::filesystem::path& Path) {
  std::ifstream File(Path);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

TEST(BootProgress, ShownOnATerminalOnly) {
  // script gives the tool a terminal for stderr; the report goes elsewhere.
  ToolRun OnTerminal =
      RunCommand("script -qec '" + std::string(DXE_BOOT_TOOL) + " --boots 3 >/dev/null' /dev/null");
  ASSERT_EQ(OnTerminal.Status, 0) << OnTerminal.Out;
  for (const char* Line : {"boot 1 of 3", "boot 2 of 3", "boot 3 of 3"}) {
    EXPECT_NE(OnTerminal.Out.find(Line), std::string::npos) << OnTerminal.Out;
  }
  ToolRun Piped = RunBootTool("--boots 3");
  ASSERT_EQ(Piped.Status, 0) << Piped.Out;
  EXPECT_EQ(Piped.Out.find("of 3\r"), std::string::npos);
  EXPECT_EQ(Piped.Out.find("\rboot"), std::string::npos);
}

struct WriteFailure {
  const char* Name;
  std::string Arguments;
  int Status;
  const char* Message;
  bool Booted; // whether the report was printed before the failure
};

TEST(BootToolErrors, EachPlaceThatCannotBeWrittenIsOneMessage) {
  TempFolder Folder;
  std::string File = Folder.Write("plain-file", "x");
  const WriteFailure Cases[] = {
      {"export below a device", "--export /dev/full/out", 1,
       "dxe-boot: cannot write the export folder /dev/full/out (Not a directory)", false},
      {"export below a file", "--export " + File + "/out", 1, "cannot write the export folder",
       false},
      {"export onto a file", "--export " + File, 1, "cannot write the export folder", false},
      {"text report to a full disk", "> /dev/full", 1,
       "dxe-boot: cannot write the report to standard output (No space left on device)", true},
      {"JSON report to a full disk", "--json > /dev/full", 1,
       "cannot write the report to standard output", true},
      {"page to a full disk", "--html /dev/full > /dev/null", 1,
       "dxe-boot: cannot write /dev/full (No space left on device)", true},
      {"a folder as scenario", std::string(DXE_SCENARIO_DIR), 2,
       "dxe-boot: " DXE_SCENARIO_DIR ": is a folder, not a scenario file", false},
      // The page's place is checked before the boots, as the export folder's is.
      {"page in a missing folder", "--html /nonexistent/page.html", 1,
       "dxe-boot: cannot write /nonexistent/page.html (No such file or directory)", false},
      {"page onto a folder", "--html " + Folder.Path.string(), 1, "(Is a directory)", false},
  };
  for (const WriteFailure& C : Cases) {
    // In a subshell, so that the tool's own redirection leaves its messages to the pipe.
    ToolRun Run = RunCommand("(" + std::string(DXE_BOOT_TOOL) + " " + C.Arguments + ")");
    EXPECT_EQ(Run.Status, C.Status) << C.Name << "\n" << Run.Out;
    EXPECT_NE(Run.Out.find(C.Message), std::string::npos) << C.Name << "\n" << Run.Out;
    if (!C.Booted) {
      EXPECT_EQ(Count(Run.Out, "\n"), 1u) << C.Name << "\n" << Run.Out;
    }
  }
}

TEST(BootReportText, NamesStatusCodesAndPcdTokens) {
  ToolRun Run = RunBootTool("");
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  EXPECT_NE(Run.Out.find("    EFI_PROGRESS_CODE EFI_SW_BS_PC_EXIT_BOOT_SERVICES (0x03101019) to 1 "
                         "handler at"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("    token 449 PcdInvalidDimmPopulation = FALSE, by BoardInitDxe entry "
                         "point\n"),
            std::string::npos)
      << Run.Out;
}

TEST(BootReportText, StatusCodesByNameWhereKnown) {
  const struct {
    uint32_t Type, Value;
    const char* Text;
  } Cases[] = {
      {0x00000001, 0x03101019, "EFI_PROGRESS_CODE EFI_SW_BS_PC_EXIT_BOOT_SERVICES (0x03101019)"},
      {0x00000001, 0x03101020, "EFI_PROGRESS_CODE 0x03101020"},
      {0x80000002, 0x03101019, "EFI_ERROR_CODE (type 0x80000002) 0x03101019"},
      {0x00000003, 0x00000000, "EFI_DEBUG_CODE 0x00000000"},
      {0x00000007, 0x03101019, "type 0x00000007 0x03101019"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(dxe_tools::StatusCodeText(C.Type, C.Value), C.Text);
  }
}

TEST(BootReportText, IdenticalBootsAreOneLineWhileTheJsonKeepsThem) {
  // The reference board's first boot stores the LAN PHY's identifier in a variable that later
  // boots read instead of the PHY, and its three boots differ (an ordinary boot, the capsule
  // delivery, the boot that reads its record); the boots past them repeat the third once the
  // board keeps no boot-time average (which every boot moves).
  TempFolder Work;
  Json Board = Json::parse(ReadText(DXE_SCENARIO_DIR "/reference-board.json"));
  Json& Variables = Board["variables"];
  for (auto It = Variables.begin(); It != Variables.end();) {
    It = (*It)["name"] == "MotherBoardHealth" ? Variables.erase(It) : It + 1;
  }
  const std::string Steady = (Work.Path / "steady.json").string();
  std::ofstream(Steady) << Board.dump();
  ToolRun Text = RunBootTool(Steady + " --boots 5");
  ASSERT_EQ(Text.Status, 0) << Text.Out;
  EXPECT_EQ(Count(Text.Out, "Timeline\n"), 3u) << Text.Out;
  EXPECT_NE(Text.Out.find("\nBoots 4 to 5: the same as boot 3\n"), std::string::npos) << Text.Out;

  ToolRun Four = RunBootTool(Steady + " --boots 4");
  EXPECT_NE(Four.Out.find("\nBoot 4: the same as boot 3\n"), std::string::npos) << Four.Out;

  // A power loss then a clean boot: two different boots, both printed in full.
  ToolRun Different = RunBootTool(std::string(DXE_SCENARIO_DIR) + "/power-loss-then-boot.json");
  ASSERT_EQ(Different.Status, 0) << Different.Out;
  EXPECT_EQ(Count(Different.Out, "Timeline\n"), 2u) << Different.Out;
  EXPECT_EQ(Different.Out.find("the same as"), std::string::npos) << Different.Out;

  ToolRun Json = RunBootTool("--boots 4 --json 2>/dev/null");
  ASSERT_EQ(Json.Status, 0) << Json.Out;
  EXPECT_EQ(Json::parse(Json.Out)["boots"].size(), 4u);
}

// A table of a cache (type 7, handle 0x0010), a baseboard (type 2, 0x0011) and processors
// (type 4) whose cache handles name them, nothing, or no handle at all (0xFFFF).
emu::board::SmbiosStructure Structure(uint8_t Type, uint8_t Length, uint16_t Handle) {
  emu::board::SmbiosStructure S;
  S.Handle = Handle;
  S.Bytes.assign(Length, 0);
  S.Bytes[0] = Type;
  S.Bytes[1] = Length;
  S.Bytes[2] = static_cast<uint8_t>(Handle);
  S.Bytes[3] = static_cast<uint8_t>(Handle >> 8);
  S.Bytes.insert(S.Bytes.end(), {0, 0});
  return S;
}

emu::board::SmbiosStructure Processor(uint16_t Handle, uint16_t L1, uint16_t L2, uint16_t L3,
                                      uint8_t Length = 0x2A) {
  emu::board::SmbiosStructure S = Structure(4, Length, Handle);
  for (auto [Offset, Value] : {std::pair{0x1A, L1}, {0x1C, L2}, {0x1E, L3}}) {
    if (Offset + 2 <= Length) {
      S.Bytes[Offset] = static_cast<uint8_t>(Value);
      S.Bytes[Offset + 1] = static_cast<uint8_t>(Value >> 8);
    }
  }
  return S;
}

TEST(SmbiosHandleReferences, FlagsCacheHandlesThatNameNoCache) {
  std::vector<emu::board::SmbiosStructure> Table = {
      Structure(7, 0x13, 0x0010),
      Structure(2, 0x0F, 0x0011),
      Processor(0x0020, 0x0010, 0x0010, 0xFFFF),       // sound: a cache twice, then none
      Processor(0x0021, 0x0010, 0x0033, 0x0011),       // L2 names nothing, L3 a baseboard
      Processor(0x0022, 0x0033, 0x0033, 0x0033, 0x1A), // too short to hold the cache handles
  };
  std::vector<Json> Found = dxe_tools::DanglingHandleReferences(Table);
  ASSERT_EQ(Found.size(), Table.size());
  for (size_t I : {0u, 1u, 2u, 4u}) {
    EXPECT_TRUE(Found[I].empty()) << I << ": " << Found[I].dump();
  }
  EXPECT_EQ(Found[3], Json::parse(R"([
    {"field": "L2 Cache Handle", "handle": "0x0033", "problem": "no structure has this handle"},
    {"field": "L3 Cache Handle", "handle": "0x0011", "problem": "a type 2 structure, not type 7"}
  ])"));

  emu::board::BootResult Boot;
  Boot.Smbios = Table;
  Boot.SmbiosDump = {0};
  std::string Text = dxe_tools::RenderReportText(dxe_tools::BuildReport({}, {Boot}));
  EXPECT_NE(Text.find("    Handle 0x0021, type 4 ("), std::string::npos) << Text;
  EXPECT_NE(Text.find("      dangling reference: L2 Cache Handle names 0x0033: no structure has "
                      "this handle\n"),
            std::string::npos)
      << Text;
}

TEST(BootReportJson, NoneIsNullAndAttributesAreSpelledOnce) {
  // A warm reset from the board driver's entry point, without reset data.
  emu::board::BootResult Boot;
  Boot.Reset = emu::ResetRecord{.Type = EfiResetWarm, .Origin = {.Image = "BoardInitDxe"}};
  Json Ended = dxe_tools::BuildReport({}, {Boot})["boots"][0]["ended-by"];
  EXPECT_EQ(Ended["reset"], "warm");
  EXPECT_TRUE(Ended["data"].is_null()) << Ended.dump();
  EXPECT_TRUE(Ended["service"].is_null()) << Ended.dump();
  EXPECT_TRUE(Ended["by"]["callback"].is_null()) << Ended.dump();

  TempFolder Folder;
  ToolRun Run = RunBootTool(std::string(DXE_SCENARIO_DIR) + "/power-loss-then-boot.json --export " +
                            Folder.Path.string());
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  Json Report = Json::parse(ReadText(Folder.Path / "report.json"));
  EXPECT_EQ(Report["format-version"], 2);
  const Json& Lost = Report["boots"][0];
  EXPECT_EQ(Lost["ended-by"]["service"], "SMBIOS.Add");
  EXPECT_TRUE(Lost["ended-by"]["data"].is_null());
  EXPECT_EQ(Lost["faults-injected"], Json::parse(R"([{"kind": "power loss",
    "service": "SMBIOS.Add", "ordinal": null, "status": null,
    "by": {"image": "BoardInitDxe", "callback": null, "code": null, "event": 0}}])"));

  // The reference board's first boot: Setup, Boot0001 and BootOrder: non-volatile, boot
  // services, runtime (0x07); the board driver's PlatformFviSetupDataVar: non-volatile, boot
  // services (0x03); its hardware error records: all four bits (0x0F); CapsuleMax, which the
  // capsule driver writes: boot services and runtime (0x06).
  TempFolder Reference;
  ASSERT_EQ(RunBootTool("--boots 1 --export " + Reference.Path.string()).Status, 0);
  const Json Variables = Json::parse(ReadText(Reference.Path / "variables.json"));
  const Json Clean = Json::parse(ReadText(Reference.Path / "report.json"))["boots"][0];
  for (const Json* List : {&Variables, &Clean["variables-at-end"]}) {
    std::map<std::string, std::pair<int, std::string>> Seen;
    for (const auto& V : *List) {
      Seen[V["name"]] = {V["attributes"], V["attributes-text"]};
    }
    using Attributes = std::pair<int, std::string>;
    for (const char* Name : {"Setup", "Boot0001", "BootOrder"}) {
      EXPECT_EQ(Seen[Name], (Attributes{7, "NV|BS|RT"})) << Name;
    }
    EXPECT_EQ(Seen["PlatformFviSetupDataVar"], (Attributes{3, "NV|BS"}));
    EXPECT_EQ(Seen["HwErrRec0001"], (Attributes{15, "NV|BS|RT|HR"}));
    EXPECT_EQ(Seen["CapsuleMax"], (Attributes{6, "BS|RT"}));
  }
  // The platform's OsIndicationsSupported, then PchSetup, PlatformFviSetupDataVar, CapsuleMax,
  // two error records, MotherBoardHealth
  ASSERT_EQ(Clean["variables-written"].size(), 7u);
  EXPECT_EQ(Clean["variables-written"][3]["attributes"], 6);
  EXPECT_EQ(Clean["variables-written"][3]["attributes-text"], "BS|RT");
}

} // namespace
