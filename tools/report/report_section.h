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

// A JSON array of the boot's trace records of one kind, in trace order, one item per record.
template <class MakeItem>
nlohmann::ordered_json RecordsJson(const emu::board::BootResult& Boot, emu::TraceKind Kind,
                                   MakeItem Make) {
  nlohmann::ordered_json Items = nlohmann::ordered_json::array();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == Kind) {
      Items.push_back(Make(R));
    }
  }
  return Items;
}

} // namespace dxe_tools
