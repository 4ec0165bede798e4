// Runs dxe-boot as a user would and captures what it says.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

struct ToolRun {
  int Status = -1;
  std::string Out; // standard output and error, together
};

inline ToolRun RunCommand(const std::string& Command) {
  ToolRun Run;
  FILE* Pipe = popen((Command + " 2>&1").c_str(), "r");
  if (Pipe == nullptr) {
    return Run;
  }
  std::array<char, 4096> Buffer;
  size_t Got;
  while ((Got = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
    Run.Out.append(Buffer.data(), Got);
  }
  int Raw = pclose(Pipe);
  Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return Run;
}

inline ToolRun RunBootTool(const std::string& Arguments) {
  return RunCommand(std::string(DXE_BOOT_TOOL) + " " + Arguments);
}

// A fresh folder under the temporary directory, removed with the object.
struct TempFolder {
  std::filesystem::path Path;
  TempFolder() {
    char Template[] = "/tmp/dxe-tool-test-XXXXXX";
    Path = mkdtemp(Template);
  }
  ~TempFolder() { std::filesystem::remove_all(Path); }
  std::string Write(const std::string& Name, const std::string& Text) const {
    std::ofstream(Path / Name, std::ios::binary) << Text;
    return (Path / Name).string();
  }
};
