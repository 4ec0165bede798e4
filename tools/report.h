// The boot report: one data model (JSON) of every boot's timeline and effects, printed as text
// for a firmware engineer or as JSON for tools.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"

namespace dxe_tools {

nlohmann::ordered_json BuildReport(const emu::board::Scenario& Board,
                                   const std::vector<emu::board::BootResult>& Boots);
std::string RenderReportText(const nlohmann::ordered_json& Report);

// "Image callback" or "Image entry point": who made an effect.
std::string OriginText(const emu::TraceOrigin& Origin);
std::string Utf8(const std::u16string& Text);

} // namespace dxe_tools
