// dxe-diff as a user runs it: exported folders and scenario files compared, its exit status and
// the line that names each difference; and the key-by-key comparison underneath.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"
#include "tools/diff/json_diff.h"

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The arguments are pasted into one command line as they stand, so a path with a space in it must
// arrive already quoted, as in BadInputIsOneLineAndStatusTwo.
ToolRun RunDiff(const std::string& Arguments) {
  return RunCommand(std::string(DXE_DIFF_TOOL) + " " + Arguments);
}

// A file that is missing or not JSON makes parse throw, which fails the calling test. The ordered
// type keeps the keys in file order, so an edited file written back differs just where the test
// changed it.
Json ReadJson(const fs::path& Path) {
  std::ifstream File(Path);
  return Json::parse(File);
}

// The temporary stream closes at the end of the statement, so the file is complete on disk before
// the tool is started on it. Earlier content is replaced.
void WriteJson(const fs::path& Path, const Json& Value) {
  std::ofstream(Path) << Value.dump(2);
}

// The reference board's first boot exported once; each case edits a copy of it.
class ExportDiff : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The folder has to outlive the single tests, each of which gets its own fixture object, so it
    // hangs on a static pointer and is freed in TearDownTestSuite.
    Reference = new TempFolder;
    ToolRun Run = RunBootTool("--boots 1 --export " + Reference->Path.string());
    ASSERT_EQ(Run.Status, 0) << Run.Out;
  }
  static void TearDownTestSuite() { delete Reference; }
  void SetUp() override {
    // Work belongs to the fixture object, so each test edits a fresh copy and its changes cannot
    // reach another test.
    Copy = Work.Path / "copy";
    fs::copy(Reference->Path, Copy, fs::copy_options::recursive);
  }
  // The reference is side A and the edited copy side B, so a change reads as "reference value ->
  // edited value".
  ToolRun Diff() { return RunDiff(Reference->Path.string() + " " + Copy.string()); }

  // Shared by the tests of the suite: they may read it or copy from it, but a write here would
  // change what later tests compare against.
  static TempFolder* Reference;
  TempFolder Work;
  fs::path Copy;
};
TempFolder* ExportDiff::Reference = nullptr;

TEST_F(ExportDiff, EqualExportsExitZero) {
  ToolRun Run = Diff();
  EXPECT_EQ(Run.Status, 0) << Run.Out;
  // The newlines on both sides demand a whole line reading "equal", not the word inside some other
  // line.
  EXPECT_NE(Run.Out.find("\nequal\n"), std::string::npos) << Run.Out;
}

TEST_F(ExportDiff, ChangedVariableDataIsNamedWithItsOffset) {
  Json Variables = ReadJson(Copy / "variables.json");
  // The data is hex text with two digits to a byte, so character 8 starts byte 4. Overwriting two
  // digits keeps the length, which is why both sides are still reported as 1024 bytes.
  std::string Data = Variables[0]["data"];
  Data.replace(8, 2, "FF"); // byte 4 of Setup: 0x1D in the reference board
  Variables[0]["data"] = Data;
  WriteJson(Copy / "variables.json", Variables);

  ToolRun Run = Diff();
  // Status 1 means the comparison worked and found differences; 0 stands for equal and 2 for input
  // that could not be compared.
  EXPECT_EQ(Run.Status, 1) << Run.Out;
  // The path names a boot by its number, not its array index: boots[1] is element 0 of the "boots"
  // array. The variable is named by its name and GUID together.
  EXPECT_NE(Run.Out.find("boots[1].variables-at-end[Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9]"
                         ".data: data differs from byte 4 (1024 and 1024 bytes)\n"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("\n1 difference\n"), std::string::npos) << Run.Out;
}

TEST_F(ExportDiff, ChangedSmbiosStringShowsBothValuesInTextAndJson) {
  Json Report = ReadJson(Copy / "report.json");
  // A field is a pair of name and value. Index 1 changes the value and leaves the name, so the
  // field still pairs with its counterpart and shows up as fields[Manufacturer].
  Report["boots"][0]["smbios"][0]["fields"][0][1] = "Fabrikam";
  WriteJson(Copy / "report.json", Report);

  ToolRun Run = Diff();
  EXPECT_EQ(Run.Status, 1) << Run.Out;
  EXPECT_NE(Run.Out.find("boots[1].smbios[0x0000].fields[Manufacturer]: \"Contoso Computing\" -> "
                         "\"Fabrikam\"\n"),
            std::string::npos)
      << Run.Out;

  ToolRun AsJson = RunDiff(Reference->Path.string() + " " + Copy.string() + " --json");
  EXPECT_EQ(AsJson.Status, 1);
  // The whole output goes to the parser, so any line of plain text beside the JSON would fail the
  // test here.
  Json Out = Json::parse(AsJson.Out);
  EXPECT_EQ(Out["equal"], false);
  ASSERT_EQ(Out["differences"].size(), 1u);
  EXPECT_EQ(Out["differences"][0]["path"], "boots[1].smbios[0x0000].fields[Manufacturer]");
  EXPECT_EQ(Out["differences"][0]["a"], "Contoso Computing");
  EXPECT_EQ(Out["differences"][0]["b"], "Fabrikam");
}

// Bad input: exit status 2 and one line that names the trouble.
TEST_F(ExportDiff, BadInputIsOneLineAndStatusTwo) {
  struct Case {
    const char* Name;
    // A plain function pointer is enough because the lambdas below capture nothing; each gets the
    // folder to damage as its argument.
    void (*Spoil)(const fs::path& Folder);
    const char* Message;
  };
  const Case Cases[] = {
      {"no report", [](const fs::path& F) { fs::remove(F / "report.json"); },
       "not an exported boot (no report.json)"},
      {"report not JSON",
       [](const fs::path& F) { std::ofstream(F / "report.json") << "{\"boots\": ["; },
       "report.json: not valid JSON"},
      {"report without boots",
       [](const fs::path& F) { std::ofstream(F / "report.json") << "[1, 2]"; },
       "not a boot report"},
      {"newer format",
       [](const fs::path& F) {
         Json Report = ReadJson(F / "report.json");
         Report["format-version"] = 3;
         WriteJson(F / "report.json", Report);
       },
       "report format 3 is not the one this tool reads (2)"},
      {"variables without data",
       [](const fs::path& F) {
         std::ofstream(F / "variables.json") << "[{\"name\": \"Setup\", \"guid\": \"x\"}]";
       },
       "not a list of variables with name, guid and data"},
  };
  for (const Case& C : Cases) {
    // Each case damages its own copy, named after the case. Those names contain spaces, hence the
    // single quotes around the folder in the command.
    fs::path Folder = Work.Path / C.Name;
    fs::copy(Reference->Path, Folder, fs::copy_options::recursive);
    C.Spoil(Folder);
    ToolRun Run = RunDiff(Reference->Path.string() + " '" + Folder.string() + "'");
    EXPECT_EQ(Run.Status, 2) << C.Name << ": " << Run.Out;
    EXPECT_NE(Run.Out.find(C.Message), std::string::npos) << C.Name << ": " << Run.Out;
    // Exactly one newline: neither a second message nor part of a comparison may come with the
    // error.
    EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), 1) << C.Name << ": " << Run.Out;
  }
  ToolRun Missing = RunDiff(Reference->Path.string() + " /nonexistent/folder");
  EXPECT_EQ(Missing.Status, 2);
  EXPECT_EQ(Missing.Out, "dxe-diff: /nonexistent/folder: no such export folder or scenario file\n");
}

// Two scenario files are booted and compared; one that differs in an SMBIOS string and a
// variable's byte shows both.
TEST(ScenarioDiff, BootsBothScenariosAndComparesTheirEffects) {
  TempFolder Work;
  Json Scenario = ReadJson(DXE_SCENARIO_DIR "/reference-board.json");
  Scenario["hobs"][0]["smbios"]["family"] = "CX <Tower>";
  std::string Row = Scenario["variables"][0]["data"][0];
  // Only the first two digits of the first row change, so the row keeps its length and the
  // difference starts at byte 0.
  Scenario["variables"][0]["data"][0] = "00" + Row.substr(2);
  WriteJson(Work.Path / "changed.json", Scenario);

  // The same file on both sides is still booted for each side, so this also demands that two boots
  // of one scenario give the same effects.
  ToolRun Same =
      RunDiff(DXE_SCENARIO_DIR "/reference-board.json " DXE_SCENARIO_DIR "/reference-board.json");
  EXPECT_EQ(Same.Status, 0) << Same.Out;

  ToolRun Run =
      RunDiff(DXE_SCENARIO_DIR "/reference-board.json " + (Work.Path / "changed.json").string());
  EXPECT_EQ(Run.Status, 1) << Run.Out;
  EXPECT_NE(
      Run.Out.find("boots[1].smbios[0x0000].fields[Family]: \"CX Desktop\" -> \"CX <Tower>\""),
      std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("variables-at-end[Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9].data: data "
                         "differs from byte 0"),
            std::string::npos)
      << Run.Out;

  // This is valid JSON, but its name is a number, so the trouble lies in the scenario's content
  // and not in its syntax.
  std::ofstream(Work.Path / "broken.json") << "{\"name\": 5}";
  ToolRun Bad = RunDiff((Work.Path / "broken.json").string() + " " +
                        DXE_SCENARIO_DIR "/reference-board.json");
  EXPECT_EQ(Bad.Status, 2) << Bad.Out;
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the prefix.
  EXPECT_EQ(Bad.Out.rfind("dxe-diff: ", 0), 0u) << Bad.Out;
}

// The comparison matches records by what names them, so a reordered list is equal and a record
// that only one side has is reported once, whole.
TEST(CompareJson, MatchesRecordsByTheirNames) {
  struct Case {
    const char* A;
    const char* B;
    std::vector<std::string> Lines;
  };
  // Records pair by name and GUID, by event number, or by the first element of a pair. A changed
  // GUID therefore makes two one-sided records instead of one changed value. Plain values pair by
  // index: [1,2] against [1,3,4] gives p[1] changed and p[2] only in B.
  const Case Cases[] = {
      {R"({"v":[{"name":"A","guid":"1","size":1},{"name":"B","guid":"1","size":2}]})",
       R"({"v":[{"name":"B","guid":"1","size":2},{"name":"A","guid":"1","size":1}]})",
       {}},
      {R"({"v":[{"name":"A","guid":"1","size":1}]})",
       R"({"v":[{"name":"A","guid":"2","size":1}]})",
       {"only in A: v[A 1] = \"A\" {3 keys}", "only in B: v[A 2] = \"A\" {3 keys}"}},
      {R"({"f":[["Version","1"],["Family","X"]]})",
       R"({"f":[["Family","Y"],["Version","1"]]})",
       {"f[Family]: \"X\" -> \"Y\""}},
      {R"({"e":[{"event":2,"tpl":"TPL_CALLBACK"}]})",
       R"({"e":[{"event":2,"tpl":"TPL_NOTIFY"}]})",
       {"e[event 2].tpl: \"TPL_CALLBACK\" -> \"TPL_NOTIFY\""}},
      {R"({"p":[1,2]})",
       R"({"p":[1,3,4],"new":true})",
       {"p[1]: 2 -> 3", "only in B: p[2] = 4", "only in B: new = true"}},
      {R"({"t":"abc"})", R"({"t":5})", {"t: \"abc\" -> 5"}},
  };
  for (const Case& C : Cases) {
    std::vector<std::string> Lines;
    for (const auto& D : dxe_diff::CompareJson(Json::parse(C.A), Json::parse(C.B))) {
      Lines.push_back(dxe_diff::DifferenceText(D));
    }
    // The vectors are compared element by element, so the order of the differences counts as well
    // as their text.
    EXPECT_EQ(Lines, C.Lines) << C.A << " vs " << C.B;
  }
}

// SMBIOS structures pair by type and content: a table whose handles shifted when a structure
// came first is equal but for that structure, and a cache handle that names an equal cache on
// both sides reads the same.
TEST(CompareJson, SmbiosStructuresPairByTypeAndContent) {
  const Json A = Json::parse(R"({"smbios": [
    {"handle": "0x0000", "type": 7, "fields": [["Socket Designation", "L1"]]},
    {"handle": "0x0001", "type": 4, "fields": [["L1 Cache Handle", "0x0000"], ["Version", "X7"]]}
  ]})");
  const Json B = Json::parse(R"({"smbios": [
    {"handle": "0x0000", "type": 221, "fields": []},
    {"handle": "0x0001", "type": 7, "fields": [["Socket Designation", "L1"]]},
    {"handle": "0x0002", "type": 4, "fields": [["L1 Cache Handle", "0x0001"], ["Version", "X9"]]}
  ]})");
  std::vector<std::string> Lines;
  for (const auto& D : dxe_diff::CompareJson(A, B)) {
    Lines.push_back(dxe_diff::DifferenceText(D));
  }
  // The processors pair although their handles differ, and the path shows both, A's first. Their
  // cache handles 0x0000 and 0x0001 name equal caches and give no line, which leaves Version. The
  // added type 221 structure is listed after the paired ones, although it comes first in B.
  EXPECT_EQ(Lines,
            (std::vector<std::string>{"smbios[0x0001/0x0002].fields[Version]: \"X7\" -> \"X9\"",
                                      "only in B: smbios[0x0000] = {3 keys}"}));
}

TEST(CompareJson, IgnoredKeysByNameOrPattern) {
  const Json A =
      Json::parse(R"({"time-ns": 1, "t": [{"event": 1, "duration-ns": 5, "path": "a"}]})");
  const Json B =
      Json::parse(R"({"time-ns": 2, "t": [{"event": 1, "duration-ns": 6, "path": "b"}]})");
  // Without ignored keys the three differences are time-ns, duration-ns and path. The pattern
  // "*-ns" takes away the first two, at the top level and inside the list, and adding "path" takes
  // away the last.
  EXPECT_EQ(dxe_diff::CompareJson(A, B).size(), 3u);
  EXPECT_EQ(dxe_diff::CompareJson(A, B, "", {{"*-ns"}}).size(), 1u);
  EXPECT_TRUE(dxe_diff::CompareJson(A, B, "", {{"*-ns", "path"}}).empty());
}

// A report.json names its export (its variables beside it); --ignore and --version on the
// command line.
TEST_F(ExportDiff, AReportFileStandsForItsExport) {
  Json Report = ReadJson(Copy / "report.json");
  Report["boots"][0]["virtual-time-ns"] = 1;
  WriteJson(Copy / "report.json", Report);
  ToolRun Run =
      RunDiff((Reference->Path / "report.json").string() + " " + (Copy / "report.json").string());
  EXPECT_EQ(Run.Status, 1) << Run.Out;
  EXPECT_NE(Run.Out.find("boots[1].virtual-time-ns: "), std::string::npos) << Run.Out;
  // One side is named by its report.json and the other by its folder, so both forms must lead to
  // the same kind of export.
  ToolRun Ignoring = RunDiff("--ignore virtual-time-ns " +
                             (Reference->Path / "report.json").string() + " " + Copy.string());
  EXPECT_EQ(Ignoring.Status, 0) << Ignoring.Out;
  EXPECT_NE(Ignoring.Out.find("ignored: virtual-time-ns\nequal\n"), std::string::npos)
      << Ignoring.Out;
  ToolRun Version = RunDiff("--version");
  EXPECT_EQ(Version.Status, 0);
  EXPECT_EQ(Version.Out.rfind("dxe-diff ", 0), 0u) << Version.Out;
}

} // namespace
