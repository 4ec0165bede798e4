// dxe-import: a real machine's SMBIOS table (dmidecode --dump-bin) and ACPI tables (acpidump)
// as a scenario file on standard output, so that a board team starts from its own board.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <CLI/CLI.hpp>

#include "tools/command_line.h"
#include "tools/import/board_import.h"
#include "tools/report.h"

namespace {

// Reads the given dumps, lets the import library turn each into JSON, and assembles one scenario
// object. SMBIOS fills "hobs" and ACPI fills "acpi"; a key is absent when its file was not given.
// The scenario is printed only after every import has succeeded, so a failed import leaves
// standard output empty.
constexpr int kExitBadInput = 2;

// Reads in binary mode, so table bytes arrive unchanged. An empty file succeeds with an empty
// *Out; a file that cannot be opened returns false and leaves *Out as it was.
bool ReadFile(const std::string& Path, std::string* Out) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    return false;
  }
  std::ostringstream Text;
  Text << File.rdbuf();
  *Out = Text.str();
  return !File.bad();
}

} // namespace

int main(int Argc, char** Argv) {
  const std::string Tool = dxe_tools::ToolName(Argc, Argv, "dxe-import");
  CLI::App App{"Turn a real machine's SMBIOS and ACPI tables into a scenario file.", Tool};
  std::string SmbiosPath, AcpiPath, Name;
  std::vector<unsigned> DropTypes;
  std::vector<std::string> DropTables;
  App.add_option("--smbios", SmbiosPath, "a dmidecode --dump-bin file");
  App.add_option("--acpi", AcpiPath, "an acpidump text file");
  App.add_option("--name", Name, "the scenario's name (default: from the files' names)");
  // Takes one value per use, so dropping two types needs the option twice; the range is that of
  // the one-byte SMBIOS type.
  App.add_option("--drop-type", DropTypes, "leave out SMBIOS structures of this type")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Range(0u, 255u));
  App.add_option("--drop-table", DropTables, "leave out the ACPI table of this signature")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  dxe_tools::AddVersionOption(App, Tool, dxe_tools::kReportFormatVersion);
  if (std::optional<int> Exit = dxe_tools::ParseCommandLine(App, Argc, Argv, Tool)) {
    return *Exit;
  }
  if (SmbiosPath.empty() && AcpiPath.empty()) {
    std::cerr << Tool << ": nothing to import: give --smbios FILE, --acpi FILE or both\n";
    return kExitBadInput;
  }
  dxe_tools::ImportOptions Options;
  Options.DroppedTypes.insert(DropTypes.begin(), DropTypes.end());
  Options.DroppedTables.insert(DropTables.begin(), DropTables.end());

  nlohmann::ordered_json Scenario;
  Scenario["name"] = Name.empty() ? "imported board" : Name;
  // With both files the text reads "Imported by dxe-import from a.bin b.txt."; an input not given
  // adds neither its name nor a space.
  Scenario["description"] = "Imported by dxe-import from" +
                            (SmbiosPath.empty() ? "" : " " + SmbiosPath) +
                            (AcpiPath.empty() ? "" : " " + AcpiPath) + ".";
  std::vector<std::string> Notes;
  std::string Text, Error;
  if (!SmbiosPath.empty()) {
    if (!ReadFile(SmbiosPath, &Text)) {
      std::cerr << Tool << ": " << SmbiosPath << ": cannot be read\n";
      return kExitBadInput;
    }
    nlohmann::ordered_json Hobs = nlohmann::ordered_json::array();
    // A view into Text, not a copy: it holds only until Text changes, and the ACPI read further
    // down reuses that string.
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Text.data());
    if (!dxe_tools::ImportSmbiosDump({Bytes, Text.size()}, Options, &Hobs, &Notes, &Error)) {
      std::cerr << Tool << ": " << SmbiosPath << ": " << Error << "\n";
      return kExitBadInput;
    }
    Scenario["hobs"] = Hobs;
  }
  if (!AcpiPath.empty()) {
    if (!ReadFile(AcpiPath, &Text)) {
      std::cerr << Tool << ": " << AcpiPath << ": cannot be read\n";
      return kExitBadInput;
    }
    nlohmann::ordered_json Acpi;
    if (!dxe_tools::ImportAcpidump(Text, Options, &Acpi, &Notes, &Error)) {
      std::cerr << Tool << ": " << AcpiPath << ": " << Error << "\n";
      return kExitBadInput;
    }
    Scenario["acpi"] = Acpi;
  }
  // Notes go to standard error, so redirecting standard output to a file still yields pure JSON.
  for (const std::string& Note : Notes) {
    std::cerr << Tool << ": note: " << Note << "\n";
  }
  // The replace handler turns invalid UTF-8, which a file name or table string may carry, into the
  // replacement character; the default handler would throw.
  std::cout << Scenario.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << "\n"
            << std::flush;
  // An output failure gives 1, apart from the 2 used for input that is missing or cannot be
  // imported.
  if (!std::cout) {
    std::cerr << Tool << ": cannot write the scenario to standard output\n";
    return 1;
  }
  return 0;
}
