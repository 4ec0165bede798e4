// The export folder holds one run's files alone: a folder of other files is refused before any
// boot, an earlier export is replaced whole, and a failed export leaves the earlier one as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/tools/tool_run.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& Folder) {
  std::set<std::string> Out;
  for (const auto& Entry : fs::directory_iterator(Folder)) {
    Out.insert(Entry.path().filename().string());
  }
  return Out;
}

TEST(ExportFolder, AnEarlierExportIsReplacedWhole) {
  TempFolder Work;
  const fs::path Out = Work.Path / "out";
  ASSERT_EQ(RunBootTool("--export " + Out.string()).Status, 0);
  ASSERT_TRUE(fs::is_directory(Out / "boot-3"));
  ASSERT_TRUE(fs::is_directory(Out / "volumes"));
  // One boot of a board without disks: nothing of the three-boot run may stay beside it.
  std::string Scenario = Work.Write("one.json", R"({"name": "one boot"})");
  ToolRun Run = RunBootTool(Scenario + " --export " + Out.string());
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  for (const char* Stale : {"boot-1", "boot-2", "boot-3", "volumes"}) {
    EXPECT_FALSE(fs::exists(Out / Stale)) << Stale;
  }
  EXPECT_TRUE(fs::exists(Out / "report.json"));
  EXPECT_TRUE(fs::exists(Out / ".dxe-export"));
  // Nothing of the replacement's own making is left beside the folder.
  EXPECT_EQ(Names(Work.Path), (std::set<std::string>{"one.json", "out"}));
}

TEST(ExportFolder, AFolderOfOtherFilesIsRefusedBeforeAnyBoot) {
  TempFolder Work;
  Work.Write("notes.txt", "mine");
  ToolRun Run = RunBootTool("--export " + Work.Path.string());
  EXPECT_EQ(Run.Status, 1) << Run.Out;
  EXPECT_EQ(Run.Out, "dxe-boot: the export folder " + Work.Path.string() +
                         " holds files that are not an earlier export; name a new or empty "
                         "folder\n");
  EXPECT_EQ(Names(Work.Path), (std::set<std::string>{"notes.txt"}));
  // An empty folder is taken as it is.
  const fs::path Empty = Work.Path / "empty";
  fs::create_directory(Empty);
  ASSERT_EQ(RunBootTool("--boots 1 --export " + Empty.string()).Status, 0);
  EXPECT_TRUE(fs::exists(Empty / "smbios.bin"));
}

TEST(ExportFolder, AFailedReplacementLeavesTheEarlierExport) {
  TempFolder Work;
  const fs::path Out = Work.Path / "out";
  ASSERT_EQ(RunBootTool("--export " + Out.string()).Status, 0);
  const std::set<std::string> Before = Names(Out);
  // A file-size limit fails the report's write (EFBIG, the signal ignored), as a full disk would.
  ToolRun Run = RunCommand("(trap '' XFSZ; ulimit -f 8; " + std::string(DXE_BOOT_TOOL) +
                           " --boots 1 --export " + Out.string() + " > /dev/null)");
  EXPECT_EQ(Run.Status, 1) << Run.Out;
  EXPECT_NE(Run.Out.find("cannot write the file"), std::string::npos) << Run.Out;
  EXPECT_EQ(Names(Out), Before);
  EXPECT_TRUE(fs::is_directory(Out / "boot-3"));
  EXPECT_EQ(Names(Work.Path), (std::set<std::string>{"out"}));
}

} // namespace
