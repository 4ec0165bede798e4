// Builds the report's data model from the boots' results, section by section, and prints it as
// text in the same order.
#include "tools/report.h"

#include <sstream>

#include "tools/diff/json_diff.h"
#include "tools/report/report_section.h"

namespace dxe_tools {

using Json = nlohmann::ordered_json;

Json BuildReport(const emu::board::Scenario& Board,
                 const std::vector<emu::board::BootResult>& Boots) {
  Json Out;
  Out["format-version"] = kReportFormatVersion;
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
  const Json& Boots = Report["boots"];
  for (size_t I = 0; I < Boots.size();) {
    const Json& Boot = Boots[I];
    Out << "Boot " << Boot["boot"].get<unsigned>() << " of " << Boots.size() << "\n";
    for (const ReportSection* Section : AllReportSections()) {
      if (Section->Print) {
        Section->Print(Boot, Out);
      }
    }
    Out << "\n";
    // The boots after it that did the same are one line rather than copies of it.
    size_t Next = I + 1;
    while (Next < Boots.size() && dxe_diff::SameBoot(Boot, Boots[Next])) {
      ++Next;
    }
    if (Next > I + 1) {
      unsigned First = Boots[I + 1]["boot"], Last = Boots[Next - 1]["boot"];
      Out << (First == Last ? "Boot " + std::to_string(First)
                            : "Boots " + std::to_string(First) + " to " + std::to_string(Last))
          << ": the same as boot " << Boot["boot"].get<unsigned>() << "\n\n";
    }
    I = Next;
  }
  return Out.str();
}

} // namespace dxe_tools
