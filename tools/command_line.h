// Shared by the boot tools' front ends: where they find the drivers they boot, and the
// command-line parse with its exit status for a bad command line.
#pragma once

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace dxe_tools {

constexpr int kExitBadCommandLine = 2;

// ../drivers next to the tool's own folder.
inline std::filesystem::path DefaultDriverFolder() {
  std::error_code Code;
  std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Code);
  if (Code) {
    return "drivers";
  }
  return Self.parent_path().parent_path() / "drivers";
}

inline void AddDriverOption(CLI::App& App, std::string* DriverDirectory) {
  App.add_option("--drivers", *DriverDirectory,
                 "folder with BoardInitDxe.so and DiskCapsuleDxe.so (default: ../drivers)");
}

// Nothing to go on with, or the exit status: 0 after --help, 2 for a bad command line.
inline std::optional<int> ParseCommandLine(CLI::App& App, int Argc, char** Argv, const char* Tool) {
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::CallForHelp& Help) {
    return App.exit(Help);
  } catch (const CLI::ParseError& Failure) {
    std::cerr << Tool << ": " << Failure.what() << "\n"
              << "Run with --help for more information.\n";
    return kExitBadCommandLine;
  }
  return std::nullopt;
}

} // namespace dxe_tools
