// Artifacts of a boot in the formats the ecosystem's tools read: the SMBIOS table as a dmidecode
// binary dump, the variables as JSON, and the report. Each export lives in export/, named in
// export/export_writers_registry.cpp.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"

namespace dxe_tools {

// Writes every export of the last boot into Directory (created when missing), and the run-wide
// ones; with several boots each boot also gets its own boot-N folder.
bool WriteExport(const std::string& Directory, const std::vector<emu::board::BootResult>& Boots,
                 const nlohmann::ordered_json& Report, std::string* Error);

} // namespace dxe_tools
