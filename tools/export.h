// Artifacts of a boot in the formats the ecosystem's tools read: the SMBIOS table as a dmidecode
// binary dump, the variables as JSON, and the report. Each export lives in export/, named in
// export/export_writers_registry.cpp.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"

namespace dxe_tools {

// The file that marks a folder as an export, so that a later run may replace it whole.
inline constexpr const char* kExportMarker = ".dxe-export";

// Writes every export of the last boot into Directory (created when missing), and the run-wide
// ones; with several boots each boot also gets its own boot-N folder.
bool WriteExport(const std::string& Directory, const std::vector<emu::board::BootResult>& Boots,
                 const nlohmann::ordered_json& Report, std::string* Error);

// Whether Directory may take an export: a new or empty folder (made here), or an earlier export.
// False with *Error for a place that cannot be written or a folder that holds other files.
bool CheckExportFolder(const std::string& Directory, std::string* Error);

// Writes the export so that Directory ends up holding this run's files alone: an earlier export
// is replaced whole, and stays as it was when the new one cannot be written.
bool ReplaceExport(const std::string& Directory, const std::vector<emu::board::BootResult>& Boots,
                   const nlohmann::ordered_json& Report, std::string* Error);

} // namespace dxe_tools
