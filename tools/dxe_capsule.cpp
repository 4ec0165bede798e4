// dxe-capsule: writes a firmware-management capsule file from the same description a scenario
// gives a capsule ("fmp": payloads, drivers, overrides), with embedded drivers read from files,
// so that the stock-firmware test and the scenarios build capsules with one builder.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "platform/components/capsule_builder.h"
#include "tools/command_line.h"
#include "tools/scenario/capsule_parts.h"

namespace {

// Builds one capsule file in three steps: read the JSON description into parts, append the driver
// images named on the command line, then hand the parts to the builder and write the bytes it
// returns. Both the description and the drivers pass through the same whole-file reader. The
// output is opened only after every input has been read, so bad input (status 2) leaves an
// existing output file untouched, while status 1 means the write itself failed.
constexpr int kExitWriteFailed = 1;
constexpr int kExitBadInput = 2;

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& Path, std::string* Error) {
  std::error_code Code;
  // Opening a folder for reading can succeed on Linux and would then look like an empty file, so
  // it is refused by name. A missing path gives false here and is reported by the open below.
  if (std::filesystem::is_directory(Path, Code)) {
    *Error = Path + ": is a folder, not a file";
    return std::nullopt;
  }
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    *Error = Path + ": cannot read it (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  // An empty file yields an empty vector, which is still a value; only a folder or a failed open
  // yields nullopt.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), {});
}

// The description's parts; false with a message naming the file and the key on a bad one.
bool ReadDescription(const std::string& Path, emu::board::FmpCapsuleParts* Parts,
                     std::string* Error) {
  std::optional<std::vector<uint8_t>> Text = ReadWholeFile(Path, Error);
  if (!Text) {
    return false;
  }
  try {
    // Malformed JSON throws the library's exception, caught last; a bad entry throws
    // ScenarioError, whose key path is put in the message when it is not empty. Either way the
    // exception comes before the assignment, so Parts keeps its earlier value.
    nlohmann::ordered_json Document = nlohmann::ordered_json::parse(Text->begin(), Text->end());
    *Parts = dxe_tools::ReadFmpCapsuleParts(dxe_tools::ScenarioNode{Document, ""});
  } catch (const dxe_tools::ScenarioError& Failure) {
    *Error = Path + ": " + (Failure.Path.empty() ? "" : Failure.Path + ": ") + Failure.Problem;
    return false;
  } catch (const nlohmann::ordered_json::exception& Failure) {
    *Error = Path + ": " + Failure.what();
    return false;
  }
  return true;
}

} // namespace

int main(int Argc, char** Argv) {
  CLI::App App{"Write a firmware-management capsule file from its description (the \"fmp\" "
               "object of a scenario's capsule, see docs/scenario-fmp.md).",
               "dxe-capsule"};
  std::string DescriptionPath, OutputPath;
  std::vector<std::string> DriverPaths;
  App.add_option("DESCRIPTION", DescriptionPath, "JSON file: payloads, drivers and overrides")
      ->required();
  App.add_option("OUTPUT", OutputPath, "capsule file to write")->required();
  App.add_option("--driver", DriverPaths,
                 "embedded driver image read from a file, after the description's drivers");
  if (std::optional<int> Exit = dxe_tools::ParseCommandLine(App, Argc, Argv, "dxe-capsule")) {
    return *Exit;
  }

  emu::board::FmpCapsuleParts Parts;
  std::string Error;
  if (!ReadDescription(DescriptionPath, &Parts, &Error)) {
    std::cerr << "dxe-capsule: " << Error << "\n";
    return kExitBadInput;
  }
  for (const std::string& Path : DriverPaths) {
    std::optional<std::vector<uint8_t>> Image = ReadWholeFile(Path, &Error);
    if (!Image) {
      std::cerr << "dxe-capsule: " << Error << "\n";
      return kExitBadInput;
    }
    // Command-line order is kept: with one driver in the description, two --driver files become
    // the second and third.
    Parts.Drivers.push_back(std::move(*Image));
  }

  std::vector<uint8_t> Capsule = emu::board::BuildFmpCapsule(Parts);
  std::ofstream Out(OutputPath, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Capsule.data()),
            static_cast<std::streamsize>(Capsule.size()));
  // Closing flushes the buffer, so the test after it also catches a write that fails only at that
  // point.
  Out.close();
  if (!Out) {
    std::cerr << "dxe-capsule: cannot write " << OutputPath << " (" << std::strerror(errno)
              << ")\n";
    return kExitWriteFailed;
  }
  return 0;
}
