// Shared by the boot tools' front ends: where they find the drivers they boot, the name that
// opens their messages, and the command-line parse with its exit status for a bad command line.
#pragma once

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace dxe_tools {

constexpr int kExitBadCommandLine = 2;

#ifndef DXE_TOOLS_VERSION
#define DXE_TOOLS_VERSION "unknown"
#endif
inline constexpr const char* kToolsVersion = DXE_TOOLS_VERSION;

// The name that opens every message: "dxe boot" when the launcher runs the tool (it passes that
// as the program name), else the program file's own name.
inline std::string ToolName(int Argc, char** Argv, const char* Default) {
  if (Argc < 1 || Argv[0] == nullptr) {
    return Default;
  }
  std::string Name = Argv[0];
  if (Name.find(' ') != std::string::npos && Name.find('/') == std::string::npos) {
    return Name;
  }
  std::string File = std::filesystem::path(Name).filename().string();
  return File.empty() ? Default : File;
}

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

// --version prints the tools' version and the report format they write and read.
inline void AddVersionOption(CLI::App& App, const std::string& Tool, int ReportFormat) {
  App.set_version_flag("--version", Tool + " " + kToolsVersion + " (report format " +
                                        std::to_string(ReportFormat) + ")");
}

// Nothing to go on with, or the exit status: 0 after --help or --version, 2 for a bad command
// line.
inline std::optional<int> ParseCommandLine(CLI::App& App, int Argc, char** Argv,
                                           const std::string& Tool) {
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::CallForHelp& Help) {
    return App.exit(Help);
  } catch (const CLI::CallForVersion& Version) {
    return App.exit(Version);
  } catch (const CLI::ParseError& Failure) {
    std::cerr << Tool << ": " << Failure.what() << "\n"
              << Tool << ": run with --help for its arguments\n";
    return kExitBadCommandLine;
  }
  return std::nullopt;
}

} // namespace dxe_tools
