// A section of the boot report: the keys it adds to one boot's JSON, and how it prints them as
// text. Every section is named once in report_sections_registry.cpp, in report order.
#pragma once

#include <ostream>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"

namespace dxe_tools {

struct ReportSection {
  // Adds the section's keys to Out, the JSON of one boot.
  void (*Build)(const emu::board::BootResult& Boot, nlohmann::ordered_json& Out);
  // Prints the section from the boot's JSON; null for a section that is JSON only.
  void (*Print)(const nlohmann::ordered_json& Boot, std::ostream& Out);
};

// Every section, in report order.
std::span<const ReportSection* const> AllReportSections();

} // namespace dxe_tools
