// Where the boot tools find the drivers they boot: ../drivers next to the tool's own folder.
#pragma once

#include <filesystem>
#include <string>

namespace dxe_tools {

inline std::filesystem::path DefaultDriverFolder() {
  std::error_code Code;
  std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Code);
  if (Code) {
    return "drivers";
  }
  return Self.parent_path().parent_path() / "drivers";
}

} // namespace dxe_tools
