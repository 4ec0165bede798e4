// dxe-boot: boots both drivers on the emulated platform that a scenario describes (the built-in
// reference board without one) and prints the report; exports the boot's artifacts on request.
#include <unistd.h>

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
#include "tools/scenario_json.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

} // namespace

int main(int Argc, char** Argv) {
  CLI::App App{"Boot BoardInitDxe and DiskCapsuleDxe on the emulated platform and report what "
               "they did.",
               "dxe-boot"};
  std::string ScenarioPath, ExportDirectory, DriverDirectory, HtmlFile;
  unsigned Boots = 0;
  bool Json = false;
  App.add_option("SCENARIO", ScenarioPath,
                 "scenario file (JSON, see docs/scenario.md); the reference board without one");
  App.add_option("--boots", Boots, "number of boots in a row (default: as the scenario says)")
      ->check(CLI::Range(1u, 1000u));
  App.add_option("--export", ExportDirectory,
                 "write smbios.bin, variables.json and report.json into this folder");
  App.add_flag("--json", Json, "print the report as JSON");
  App.add_option("--html", HtmlFile, "write the report as one self-contained HTML page");
  dxe_tools::AddDriverOption(App, &DriverDirectory);
  if (std::optional<int> Exit = dxe_tools::ParseCommandLine(App, Argc, Argv, "dxe-boot")) {
    return *Exit;
  }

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

  emu::board::DriverPaths Drivers = emu::board::DriversIn(
      DriverDirectory.empty() ? dxe_tools::DefaultDriverFolder().string() : DriverDirectory);
  for (const std::string* Path : {&Drivers.Board, &Drivers.Capsule}) {
    if (access(Path->c_str(), R_OK) != 0) {
      std::cerr << "dxe-boot: no driver at " << *Path
                << " (build the drivers, or name their folder with --drivers DIR)\n";
      return kExitFailure;
    }
  }

  emu::board::BootRunner Runner(Board, Drivers);
  std::vector<emu::board::BootResult> Results = Runner.BootAll(Boots);
  nlohmann::ordered_json Report = dxe_tools::BuildReport(Board, Results);
  if (Json) {
    std::cout << Report.dump(2) << "\n";
  } else {
    std::cout << dxe_tools::RenderReportText(Report);
  }
  if (!HtmlFile.empty() &&
      !(std::ofstream(HtmlFile, std::ios::binary) << dxe_html::RenderPage(Report))) {
    std::cerr << "dxe-boot: cannot write " << HtmlFile << "\n";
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
