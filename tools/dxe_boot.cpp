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
#include "tools/command_line.h"
#include "tools/export.h"
#include "tools/html/html_page.h"
#include "tools/report.h"
#include "tools/scenario/image_files.h"
#include "tools/scenario_json.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

// The export folder, made now so that a place that cannot be written fails before any boot.
bool PrepareExportFolder(const std::string& Directory) {
  std::error_code Code;
  std::filesystem::create_directories(Directory, Code);
  if (Code || access(Directory.c_str(), W_OK) != 0) {
    std::cerr << "dxe-boot: cannot write the export folder " << Directory << " ("
              << (Code ? Code.message() : std::strerror(errno)) << ")\n";
    return false;
  }
  return true;
}

// "boot 3 of 10" on one line that each boot overwrites; nothing when stderr is not a terminal.
class BootProgress {
public:
  explicit BootProgress(unsigned Count) : mCount(Count), mShown(isatty(STDERR_FILENO) == 1) {}
  void Starting(unsigned Boot) {
    if (mShown) {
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

// Writes Text to a file, closing it to see every failed write (a full disk shows only there).
bool WriteWholeFile(const std::string& Path, const std::string& Text) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File << Text;
  File.close();
  if (!File) {
    std::cerr << "dxe-boot: cannot write " << Path << " (" << std::strerror(errno) << ")\n";
    return false;
  }
  return true;
}

} // namespace

int main(int Argc, char** Argv) {
  CLI::App App{"Boot BoardInitDxe and DiskCapsuleDxe on the emulated platform and report what "
               "they did.",
               "dxe-boot"};
  std::string ScenarioPath, ExportDirectory, DriverDirectory, HtmlFile;
  unsigned Boots = 0;
  bool Json = false;
  bool Images = false;
  App.add_option("SCENARIO", ScenarioPath,
                 "scenario file (JSON, see docs/scenario.md); the reference board without one");
  App.add_option("--boots", Boots, "number of boots in a row (default: as the scenario says)")
      ->check(CLI::Range(1u, 1000u));
  App.add_option("--export", ExportDirectory,
                 "write smbios.bin, variables.json and report.json into this folder");
  App.add_flag("--json", Json, "print the report as JSON");
  App.add_option("--html", HtmlFile, "write the report as one self-contained HTML page");
  dxe_tools::AddDriverOption(App, &DriverDirectory);
  App.add_flag("--images", Images,
               "boot the shipped BoardInitDxe.efi and DiskCapsuleDxe.efi as built (from ../images, "
               "or the --drivers folder)");
  if (std::optional<int> Exit = dxe_tools::ParseCommandLine(App, Argc, Argv, "dxe-boot")) {
    return *Exit;
  }

  dxe_tools::SetImageFolders(dxe_tools::ImageFoldersFor(DriverDirectory));
  emu::board::Scenario Board;
  if (ScenarioPath.empty()) {
    Board = emu::board::ReferenceBoard();
  } else {
    std::string Error;
    if (!dxe_tools::LoadScenarioFile(ScenarioPath, &Board, &Error)) {
      std::cerr << Error << "\n";
      return kExitBadInput;
    }
  }

  if (!ExportDirectory.empty() && !PrepareExportFolder(ExportDirectory)) {
    return kExitFailure;
  }

  const std::string DriverFolder =
      !DriverDirectory.empty() ? DriverDirectory
      : Images ? (dxe_tools::DefaultDriverFolder().parent_path() / "images").string()
               : dxe_tools::DefaultDriverFolder().string();
  emu::board::DriverPaths Drivers =
      Images ? emu::board::ImagesIn(DriverFolder) : emu::board::DriversIn(DriverFolder);
  for (const std::string* Path : {&Drivers.Board, &Drivers.Capsule}) {
    if (access(Path->c_str(), R_OK) != 0) {
      std::cerr << "dxe-boot: no driver at " << *Path
                << " (build the drivers, or name their folder with --drivers DIR)\n";
      return kExitFailure;
    }
  }

  emu::board::BootRunner Runner(Board, Drivers);
  unsigned Count = Boots != 0 ? Boots : static_cast<unsigned>(Runner.Board().Boots.size());
  std::vector<emu::board::BootResult> Results;
  {
    BootProgress Progress(Count);
    for (unsigned I = 0; I < Count; ++I) {
      Progress.Starting(I + 1);
      Results.push_back(Runner.Boot());
    }
  }
  nlohmann::ordered_json Report = dxe_tools::BuildReport(Board, Results);
  std::cout << (Json ? Report.dump(2) + "\n" : dxe_tools::RenderReportText(Report)) << std::flush;
  if (!std::cout) {
    std::cerr << "dxe-boot: cannot write the report to standard output (" << std::strerror(errno)
              << ")\n";
    return kExitFailure;
  }
  if (!HtmlFile.empty() && !WriteWholeFile(HtmlFile, dxe_html::RenderPage(Report))) {
    return kExitFailure;
  }
  if (!ExportDirectory.empty()) {
    std::string Error;
    if (!dxe_tools::WriteExport(ExportDirectory, Results, Report, &Error)) {
      std::cerr << "dxe-boot: " << Error << "\n";
      return kExitFailure;
    }
  }
  return 0;
}
