// An export of a run: a file (or files) in the export folder, written for each boot or once for
// the whole run. Every export is named once in export_writers_registry.cpp.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"

namespace dxe_tools {

struct ExportWriter {
  // Writes the export of one boot into Directory, which exists; null for a run-wide export.
  bool (*WriteBoot)(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
                    std::string* Error);
  // Writes the export of the whole run into Root, which exists; null for a per-boot export.
  bool (*WriteRun)(const std::filesystem::path& Root,
                   const std::vector<emu::board::BootResult>& Boots,
                   const nlohmann::ordered_json& Report, std::string* Error);
};

std::span<const ExportWriter* const> AllExportWriters();

// Writes Size bytes to Path, replacing the file; false with *Error naming the file on failure.
bool WriteExportFile(const std::filesystem::path& Path, const void* Data, size_t Size,
                     std::string* Error);

} // namespace dxe_tools
