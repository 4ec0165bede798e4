// The boot report as one self-contained HTML page: a timeline drawn to scale, decoded SMBIOS,
// variables, events and pool, and several boots side by side. Readable without its script.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace dxe_html {

std::string RenderPage(const nlohmann::ordered_json& Report);

} // namespace dxe_html
