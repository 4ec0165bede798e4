// One side of a comparison: an exported boot folder read back, or a scenario file booted the way
// dxe-boot boots it, as one JSON model (the report, with each variable's data at the end).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/report.h"

namespace dxe_diff {

struct BootSide {
  std::string Scenario; // the scenario's name, from the report
  nlohmann::ordered_json Model;
};

// The supported report format; reports that carry another are refused rather than misread.
constexpr int kReportFormatVersion = dxe_tools::kReportFormatVersion;

// The texts of an export: report.json and, per boot, the name and text of its variables.json
// (an empty name where a boot has none).
struct ExportTexts {
  std::string ReportName;
  std::string Report;
  std::vector<std::pair<std::string, std::string>> Variables;
};
bool ModelFromExport(const ExportTexts& Texts, BootSide* Side, std::string* Error);

// False with a one-line message when Path is neither a readable export (its folder or its
// report.json), a report file, nor a valid scenario.
bool ReadExport(const std::string& Folder, BootSide* Side, std::string* Error);
// A scenario boots on the driver shared objects in DriverFolder, or, with Images, on the shipped
// .efi images there.
bool LoadSide(const std::string& Path, const std::string& DriverFolder, BootSide* Side,
              std::string* Error, bool Images = false);

} // namespace dxe_diff
