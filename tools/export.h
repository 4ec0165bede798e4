// Artifacts of a boot in the formats the ecosystem's tools read: the SMBIOS table as a dmidecode
// binary dump, the variables as JSON, and the report.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"

namespace dxe_tools {

// Writes smbios.bin, variables.json and report.json of the last boot into Directory (created
// when missing); with several boots each boot also gets its own boot-N folder.
bool WriteExport(const std::string& Directory, const std::vector<emu::board::BootResult>& Boots,
                 const nlohmann::ordered_json& Report, std::string* Error);

nlohmann::ordered_json VariablesJson(const std::vector<emu::Variable>& Variables);

} // namespace dxe_tools
