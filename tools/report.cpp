// Builds the report's data model from the boots' results, section by section, and prints it as
// text in the same order.
#include "tools/report.h"

#include <sstream>

#include "tools/report/report_section.h"

namespace dxe_tools {

using Json = nlohmann::ordered_json;

Json BuildReport(const emu::board::Scenario& Board,
                 const std::vector<emu::board::BootResult>& Boots) {
  Json Out;
  Out["format-version"] = 1; // raised when a key changes meaning or goes away
  Out["scenario"] = Board.Name;
  Json List = Json::array();
  for (const auto& Boot : Boots) {
    Json One;
    One["boot"] = Boot.Index + 1;
    for (const ReportSection* Section : AllReportSections()) {
      Section->Build(Boot, One);
    }
    List.push_back(std::move(One));
  }
  Out["boots"] = List;
  return Out;
}

std::string RenderReportText(const Json& Report) {
  std::ostringstream Out;
  std::string Name = Report.value("scenario", "");
  Out << "Scenario: " << (Name.empty() ? "(unnamed)" : Name) << "\n\n";
  for (const auto& Boot : Report["boots"]) {
    Out << "Boot " << Boot["boot"].get<unsigned>() << " of " << Report["boots"].size() << "\n";
    for (const ReportSection* Section : AllReportSections()) {
      if (Section->Print) {
        Section->Print(Boot, Out);
      }
    }
    Out << "\n";
  }
  return Out.str();
}

} // namespace dxe_tools
