// The scenario files shipped in docs/scenarios: the reference board's file describes the built-in
// board exactly, and every example boots.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/protocols/file_system/disk_part.h"
#include "tests/tools/tool_run.h"
#include "tools/scenario_json.h"

namespace {

using emu::board::Scenario;

#if defined(DXE_IMAGES_BUILT)
// DXE_IMAGES_BUILT comes from the build. With it, EveryExampleBootsAndReportsAsJson runs each
// .json file; without it, that test passes over the files for which EmbedsImageFiles returns true.
constexpr bool kImagesBuilt = true;
#else
constexpr bool kImagesBuilt = false;
#endif

// Whether a scenario names driver image files ("FmpSampleDxe.efi") to embed in a capsule.
bool EmbedsImageFiles(const std::filesystem::path& Path) {
  // A file that cannot be opened reads as empty text, so the answer is false and the caller runs
  // the scenario instead of skipping it.
  std::ifstream File(Path);
  const std::string Text{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
  // This is a text search, not a JSON parse: it finds a string that ends in .efi under whatever
  // key it stands. "FmpSampleDxe.efi" matches through its closing quote, "FmpSampleDxe.efi.bak"
  // does not.
  return Text.find(".efi\"") != std::string::npos;
}

// Loads the file and compares it field by field with ReferenceBoard(). A field counts as checked
// only if it is named below, so a new scenario field needs its own line here.
TEST(ScenarioFiles, ReferenceBoardFileMatchesTheBuiltInBoard) {
  Scenario FromFile;
  std::string Error;
  ASSERT_TRUE(
      dxe_tools::LoadScenarioFile(DXE_SCENARIO_DIR "/reference-board.json", &FromFile, &Error))
      << Error;
  Scenario BuiltIn = emu::board::ReferenceBoard();

  // The sizes must agree before the loop, which indexes both lists by the built-in one's size and
  // would run past the end of a shorter list. Entries are paired by index, so the file must keep
  // the built-in order.
  ASSERT_EQ(FromFile.Variables.size(), BuiltIn.Variables.size());
  for (size_t I = 0; I < BuiltIn.Variables.size(); ++I) {
    EXPECT_EQ(FromFile.Variables[I].Name, BuiltIn.Variables[I].Name);
    // A GUID is 16 bytes, compared here as raw memory.
    EXPECT_EQ(std::memcmp(&FromFile.Variables[I].Guid, &BuiltIn.Variables[I].Guid, 16), 0);
    EXPECT_EQ(FromFile.Variables[I].Attributes, BuiltIn.Variables[I].Attributes);
    EXPECT_EQ(FromFile.Variables[I].Data, BuiltIn.Variables[I].Data);
  }
  ASSERT_EQ(FromFile.Boots.size(), BuiltIn.Boots.size());
  for (size_t B = 0; B < BuiltIn.Boots.size(); ++B) {
    SCOPED_TRACE("boot " + std::to_string(B));
    const auto& File = FromFile.Boots[B];
    const auto& Board = BuiltIn.Boots[B];
    EXPECT_EQ(File.SystemTableRevision, Board.SystemTableRevision);
    EXPECT_EQ(File.TscFrequencyHz, Board.TscFrequencyHz);
    EXPECT_EQ(File.Pcds, Board.Pcds);
    EXPECT_EQ(File.Connected, Board.Connected);
    EXPECT_EQ(File.PmTimerRunning, Board.PmTimerRunning);
    ASSERT_EQ(File.Hobs.size(), Board.Hobs.size());
    for (size_t I = 0; I < Board.Hobs.size(); ++I) {
      EXPECT_EQ(std::memcmp(&File.Hobs[I].Name, &Board.Hobs[I].Name, 16), 0) << "HOB " << I;
      EXPECT_EQ(File.Hobs[I].Data, Board.Hobs[I].Data) << "HOB " << I;
    }
    const auto* FileDisks = File.Parts.Find<emu::board::DiskSet>();
    const auto* BoardDisks = Board.Parts.Find<emu::board::DiskSet>();
    // Either both boots carry a disk set or neither does. After this line a null test on
    // BoardDisks covers FileDisks too.
    ASSERT_EQ(FileDisks == nullptr, BoardDisks == nullptr);
    if (BoardDisks == nullptr) {
      continue;
    }
    // Volumes are compared by count; what the OS left on them is compared entry by entry below.
    ASSERT_EQ(FileDisks->Volumes.size(), BoardDisks->Volumes.size());
    const auto& FileLeft = FileDisks->LeftByOs;
    const auto& BoardLeft = BoardDisks->LeftByOs;
    ASSERT_EQ(FileLeft.Files.size(), BoardLeft.Files.size());
    for (size_t I = 0; I < BoardLeft.Files.size(); ++I) {
      EXPECT_EQ(FileLeft.Files[I].Path, BoardLeft.Files[I].Path);
      EXPECT_EQ(FileLeft.Files[I].Data, BoardLeft.Files[I].Data) << "file " << I;
    }
    ASSERT_EQ(FileLeft.Variables.size(), BoardLeft.Variables.size());
    for (size_t I = 0; I < BoardLeft.Variables.size(); ++I) {
      EXPECT_EQ(FileLeft.Variables[I].Name, BoardLeft.Variables[I].Name);
      EXPECT_EQ(FileLeft.Variables[I].Data, BoardLeft.Variables[I].Data);
    }
  }
}

TEST(ScenarioFiles, EveryExampleBootsAndReportsAsJson) {
  size_t Examples = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(DXE_SCENARIO_DIR)) {
    if (Entry.path().extension() != ".json") {
      continue;
    }
    // Counted before the skip, so the minimum at the end holds in a tree without driver images
    // too.
    ++Examples;
    if (!kImagesBuilt && EmbedsImageFiles(Entry.path())) {
      continue; // its embedded drivers are built only in the host tree
    }
    ToolRun Run = RunBootTool(Entry.path().string() + " --json");
    ASSERT_EQ(Run.Status, 0) << Entry.path() << ": " << Run.Out;
    // With exceptions off, text that is not JSON comes back as a discarded value, and the failure
    // can name the scenario instead of ending in a throw.
    auto Report = nlohmann::json::parse(Run.Out, nullptr, false);
    ASSERT_FALSE(Report.is_discarded()) << Entry.path();
    // Indexing a missing key yields null, which counts as empty, so a report without "boots" fails
    // here as well.
    EXPECT_FALSE(Report["boots"].empty()) << Entry.path();
    for (const auto& Boot : Report["boots"]) {
      for (const auto& Breach : Boot["breaches"]) {
        // The capsule pass starts the drivers a capsule embeds from its notify at TPL_CALLBACK,
        // as its design has it, while UEFI allows LoadImage and StartImage only below it.
        const bool EmbeddedDriverStart =
            (Breach["service"] == "LoadImage" || Breach["service"] == "StartImage") &&
            Breach["detail"] == "called at TPL 8, above its limit 4" &&
            Breach["by"]["code"] == "DiskCapsuleDxe:OnDriversConnected";
        EXPECT_TRUE(EmbeddedDriverStart) << Entry.path() << ": " << Breach.dump();
      }
      EXPECT_TRUE(Boot["pool-left-over"].empty()) << Entry.path();
    }
  }
  // Guards against a wrong or empty folder, where the loop would check nothing and pass.
  EXPECT_GE(Examples, 3u);
}

// The file describes two boots and the option asks for three, so the third takes the second one's
// "never": drivers connect twice in boot 0 and not at all in boots 1 and 2.
TEST(ScenarioFiles, BootsOptionRepeatsTheLastBootAndKeepsVariables) {
  TempFolder Folder;
  std::string Path = Folder.Write("s.json", R"({
    "variables": [
      {"name": "Kept", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": ["NV", "BS"],
       "data": "01 02"},
      {"name": "Dropped", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": ["BS"],
       "size": 3, "fill": "0xAA"}
    ],
    "boots": [{"drivers-connected": "twice"}, {"drivers-connected": "never"}]
  })");
  ToolRun Run = RunBootTool(Path + " --boots 3 --json");
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  auto Report = nlohmann::json::parse(Run.Out);
  ASSERT_EQ(Report["boots"].size(), 3u);
  auto StepNames = [&](size_t Boot) {
    std::vector<std::string> Names;
    for (const auto& Step : Report["boots"][Boot]["timeline"]) {
      Names.push_back(Step["step"]);
    }
    return Names;
  };
  // Searching backwards from position 0 can match only at the start, so this counts the steps
  // whose name begins with the prefix, whatever follows it.
  auto Count = [](const std::vector<std::string>& Names, const std::string& Prefix) {
    return std::count_if(Names.begin(), Names.end(),
                         [&](const std::string& N) { return N.rfind(Prefix, 0) == 0; });
  };
  EXPECT_EQ(Count(StepNames(0), "drivers connected"), 2);
  EXPECT_EQ(Count(StepNames(1), "drivers connected"), 0);
  EXPECT_EQ(Count(StepNames(2), "drivers connected"), 0);
  auto Names = [&](size_t Boot) {
    std::vector<std::string> Found;
    for (const auto& V : Report["boots"][Boot]["variables-at-end"]) {
      Found.push_back(V["name"]);
    }
    return Found;
  };
  // CapsuleMax is volatile: the capsule pass writes it again in every boot that connects drivers;
  // the platform sets OsIndicationsSupported, volatile too, in every boot.
  EXPECT_EQ(Names(0),
            (std::vector<std::string>{"Kept", "OsIndicationsSupported", "Dropped", "CapsuleMax"}));
  // Two boots later "Kept" is still there because it has the NV attribute. "Dropped" has BS alone
  // and is gone, and no drivers were connected to write CapsuleMax again.
  EXPECT_EQ(Names(2), (std::vector<std::string>{"Kept", "OsIndicationsSupported"}));
}

} // namespace
