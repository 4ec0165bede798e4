// The boot report: one data model (JSON) of every boot's timeline and effects, printed as text
// for a firmware engineer or as JSON for tools. Each section lives in report/, named in
// report/report_sections_registry.cpp.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"
#include "tools/report/report_format.h"

namespace dxe_tools {

// Raised when a key changes meaning or goes away; readers refuse a format they do not know.
constexpr int kReportFormatVersion = 2;

nlohmann::ordered_json BuildReport(const emu::board::Scenario& Board,
                                   const std::vector<emu::board::BootResult>& Boots);
std::string RenderReportText(const nlohmann::ordered_json& Report);

} // namespace dxe_tools
