// Report section: the faults the scenario injected, the call each failed and with what status.
// The text shows it only when a fault was injected.
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Out["faults-injected"] =
      RecordsJson(Boot, emu::TraceKind::FaultInjected, [](const emu::TraceRecord& R) {
        return Json{{"service", R.Service},
                    {"ordinal", R.Value},
                    {"status", StatusText(R.Status)},
                    {"by", OriginJson(R.Origin)}};
      });
}

void Print(const Json& Boot, std::ostream& Out) {
  if (Boot["faults-injected"].empty()) {
    return;
  }
  PrintHeading(Out, "Faults injected", Boot["faults-injected"]);
  for (const auto& F : Boot["faults-injected"]) {
    Out << "    " << F["service"].get<std::string>() << " call " << F["ordinal"].get<uint64_t>()
        << " failed with " << F["status"].get<std::string>() << ", in " << ByText(F["by"]) << "\n";
  }
}

} // namespace

extern const ReportSection kFaultSection = {Build, Print};

} // namespace dxe_tools
