// Report section: the firmware rules the drivers broke, as the emulated firmware caught them.
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Out["breaches"] = RecordsJson(Boot, emu::TraceKind::Breach, [](const emu::TraceRecord& R) {
    return Json{{"service", R.Service}, {"detail", R.Detail}, {"by", OriginJson(R.Origin)}};
  });
}

void Print(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Rule breaches", Boot["breaches"]);
  for (const auto& B : Boot["breaches"]) {
    Out << "    " << B["service"].get<std::string>() << ": " << B["detail"].get<std::string>()
        << ", by " << ByText(B["by"]) << "\n";
  }
}

} // namespace

extern const ReportSection kBreachSection = {Build, Print};

} // namespace dxe_tools
