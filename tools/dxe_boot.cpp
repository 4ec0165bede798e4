// dxe-boot: boots both drivers on the emulated platform that a scenario describes (the built-in
// reference board without one) and prints the report; exports the boot's artifacts on request.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "platform/boot/boot_runner.h"
#include "tools/boot_summary.h"
#include "tools/command_line.h"
#include "tools/export.h"
#include "tools/html/html_page.h"
#include "tools/report.h"
#include "tools/scenario/image_files.h"
#include "tools/scenario_json.h"

namespace {

// Turns a command line into one run: parse the options, load the scenario, check the outputs and
// drivers, boot, then report. A single JSON report built from the boot results feeds the printed
// text, the HTML page, the export folder and the --fail-on checks, so they all describe the same
// boots. Status 2 marks a bad --fail-on list or scenario, 1 an output that cannot be written or a
// driver that cannot be read, and 3 a finished run whose report shows a requested record kind.
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitChecksFailed = 3;

std::string gTool = "dxe-boot";

// Every message the tool prints opens with its name.
void Complain(const std::string& Message) {
  std::cerr << gTool << ": " << Message << "\n";
}

// "boot 3 of 10" on one line that each boot overwrites; nothing when stderr is not a terminal.
class BootProgress {
public:
  // isatty returns 1 only for a terminal, so a redirected stderr gets no carriage returns or
  // escape codes.
  explicit BootProgress(unsigned Count) : mCount(Count), mShown(isatty(STDERR_FILENO) == 1) {}
  void Starting(unsigned Boot) {
    if (mShown) {
      // Nothing is erased between boots: the boot number only grows, so "boot 10 of 10" fully
      // covers "boot 9 of 10".
      std::cerr << "\rboot " << Boot << " of " << mCount << std::flush;
    }
  }
  ~BootProgress() {
    if (mShown) {
      std::cerr << "\r\033[K" << std::flush; // the line goes once the boots are done
    }
  }

private:
  unsigned mCount;
  bool mShown;
};

// The page's file can be made, checked before any boot; a file made here only for the check goes.
bool CheckPageFile(const std::string& Path) {
  std::error_code Code;
  if (std::filesystem::is_directory(Path, Code)) {
    Complain("cannot write " + Path + " (Is a directory)");
    return false;
  }
  // Taken before the open below, which creates a missing file; afterwards the two cases could not
  // be told apart.
  bool Existed = std::filesystem::exists(Path, Code);
  // Cleared so that an older error is not reported as the reason; if the open fails and leaves
  // errno at 0, the message falls back to EACCES.
  errno = 0;
  // Append mode tests for write access without truncating, so an earlier page keeps its content if
  // the run stops before the new one is written.
  std::ofstream File(Path, std::ios::binary | std::ios::app);
  if (!File) {
    Complain("cannot write " + Path + " (" + std::strerror(errno != 0 ? errno : EACCES) + ")");
    return false;
  }
  File.close();
  if (!Existed) {
    std::filesystem::remove(Path, Code);
  }
  return true;
}

// Writes Text to a file, closing it to see every failed write (a full disk shows only there).
bool WriteWholeFile(const std::string& Path, const std::string& Text) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File << Text;
  File.close();
  // A failed open is caught here too, because the stream's fail state lasts through the insertion
  // and the close.
  if (!File) {
    Complain("cannot write " + Path + " (" + std::strerror(errno) + ")");
    return false;
  }
  return true;
}

std::string FailKindsHelp() {
  std::string Text = "exit with status 3 when a boot shows one of these record kinds, comma "
                     "separated:";
  // Built from the same list of kinds the tools library offers, so a kind added there shows up in
  // the help without a change here.
  for (const dxe_tools::FailKind& Kind : dxe_tools::AllFailKinds()) {
    Text += std::string("\n  ") + Kind.Name + ": " + Kind.Description;
  }
  return Text;
}

} // namespace

int main(int Argc, char** Argv) {
  gTool = dxe_tools::ToolName(Argc, Argv, "dxe-boot");
  CLI::App App{"Boot BoardInitDxe and DiskCapsuleDxe on the emulated platform and report what "
               "they did.",
               gTool};
  std::string ScenarioPath, ExportDirectory, DriverDirectory, HtmlFile, FailOn;
  // 0 stands for "not given"; the range check below keeps a user from passing it, so the two
  // cannot be confused.
  unsigned Boots = 0;
  bool Json = false;
  bool Images = false;
  App.add_option("SCENARIO", ScenarioPath,
                 "scenario file (JSON, see docs/scenario.md), - for standard input; the reference "
                 "board without one");
  App.add_option("--boots", Boots, "number of boots in a row (default: as the scenario says)")
      ->check(CLI::Range(1u, 1000u));
  App.add_option("--export", ExportDirectory,
                 "write smbios.bin, variables.json, report.json and the other artifacts into this "
                 "folder (new, empty, or an earlier export, which is replaced whole)");
  App.add_flag("--json", Json, "print the report as JSON");
  App.add_option("--html", HtmlFile, "write the report as one self-contained HTML page");
  App.add_option("--fail-on", FailOn, FailKindsHelp());
  dxe_tools::AddDriverOption(App, &DriverDirectory);
  App.add_flag("--images", Images,
               "boot the shipped BoardInitDxe.efi and DiskCapsuleDxe.efi as built (from ../images, "
               "or the --drivers folder)");
  dxe_tools::AddVersionOption(App, gTool, dxe_tools::kReportFormatVersion);
  // A returned value ends the run whatever it holds: the test is whether the optional is set, so a
  // status of 0 also exits here.
  if (std::optional<int> Exit = dxe_tools::ParseCommandLine(App, Argc, Argv, gTool)) {
    return *Exit;
  }
  std::vector<std::string> FailKinds;
  std::string Error;
  // Without --fail-on the list stays empty. Parsing it this early makes a misspelt kind fail
  // before any boot is spent.
  if (!FailOn.empty() && !dxe_tools::ParseFailKinds(FailOn, &FailKinds, &Error)) {
    Complain(Error);
    return kExitBadInput;
  }

  dxe_tools::SetImageFolders(dxe_tools::ImageFoldersFor(DriverDirectory));
  emu::board::Scenario Board;
  if (ScenarioPath.empty()) {
    Board = emu::board::ReferenceBoard();
  } else if (!dxe_tools::LoadScenarioFile(ScenarioPath, &Board, &Error)) {
    Complain(Error);
    return kExitBadInput;
  }

  // Every place the run writes is checked before the first boot.
  if (!ExportDirectory.empty() && !dxe_tools::CheckExportFolder(ExportDirectory, &Error)) {
    Complain(Error);
    return kExitFailure;
  }
  if (!HtmlFile.empty() && !CheckPageFile(HtmlFile)) {
    return kExitFailure;
  }

  // --drivers wins over both defaults. For a tool at /opt/x/bin/dxe-boot the default is
  // /opt/x/drivers, and with --images its sibling /opt/x/images. If the tool's own path cannot be
  // read, these become "drivers" and "images" relative to the working directory.
  const std::string DriverFolder =
      !DriverDirectory.empty() ? DriverDirectory
      : Images ? (dxe_tools::DefaultDriverFolder().parent_path() / "images").string()
               : dxe_tools::DefaultDriverFolder().string();
  // --images also selects which files are looked for, so it still matters when --drivers names the
  // folder.
  emu::board::DriverPaths Drivers =
      Images ? emu::board::ImagesIn(DriverFolder) : emu::board::DriversIn(DriverFolder);
  for (const std::string* Path : {&Drivers.Board, &Drivers.Capsule}) {
    if (access(Path->c_str(), R_OK) != 0) {
      Complain("no driver at " + *Path +
               " (build the drivers, or name their folder with --drivers DIR)");
      return kExitFailure;
    }
  }

  emu::board::BootRunner Runner(Board, Drivers);
  // --boots overrides the scenario: with three boots listed there, no option gives 3 and --boots 5
  // gives 5.
  unsigned Count = Boots != 0 ? Boots : static_cast<unsigned>(Runner.Board().Boots.size());
  std::vector<emu::board::BootResult> Results;
  {
    // The enclosing block ends Progress before the report is printed, so its destructor clears the
    // progress line first.
    BootProgress Progress(Count);
    for (unsigned I = 0; I < Count; ++I) {
      Progress.Starting(I + 1);
      // One runner carries out all the boots in order, and Results keeps that order.
      Results.push_back(Runner.Boot());
    }
  }
  nlohmann::ordered_json Report = dxe_tools::BuildReport(Board, Results);
  std::cout << (Json ? Report.dump(2) + "\n"
                     : dxe_tools::RenderReportText(Report) + dxe_tools::SummaryLines(Report))
            << std::flush;
  // The flush above pushes buffered output out, so a write that fails, such as to a full disk, is
  // seen here rather than lost at exit.
  if (!std::cout) {
    Complain(std::string("cannot write the report to standard output (") + std::strerror(errno) +
             ")");
    return kExitFailure;
  }
  if (!HtmlFile.empty() && !WriteWholeFile(HtmlFile, dxe_html::RenderPage(Report))) {
    return kExitFailure;
  }
  if (!ExportDirectory.empty() &&
      !dxe_tools::ReplaceExport(ExportDirectory, Results, Report, &Error)) {
    Complain(Error);
    return kExitFailure;
  }
  // Checked last, so the report, page and export are already written when the run ends with status
  // 3.
  std::vector<std::string> Failed = dxe_tools::FailedChecks(Report, FailKinds);
  for (const std::string& Line : Failed) {
    std::string Message = "--fail-on " + FailOn;
    Message.append(": ").append(Line);
    Complain(Message);
  }
  return Failed.empty() ? 0 : kExitChecksFailed;
}
