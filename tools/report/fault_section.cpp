// Report section: the faults the scenario injected, the call each failed and with what status,
// and the power loss that ended the boot at a call. The text shows it only when there are some.
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Faults = Json::array();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == emu::TraceKind::FaultInjected) {
      Faults.push_back({{"kind", "fail"},
                        {"service", R.Service},
                        {"ordinal", R.Value},
                        {"status", StatusText(R.Status)},
                        {"aimed-at", R.Detail.empty() ? Json(nullptr) : Json(R.Detail)},
                        {"by", OriginJson(R.Origin)}});
    } else if (R.Kind == emu::TraceKind::PowerLoss) {
      // The call never returns, so it has no status; the trace does not keep its ordinal.
      Faults.push_back({{"kind", "power loss"},
                        {"service", R.Service},
                        {"ordinal", nullptr},
                        {"status", nullptr},
                        {"by", OriginJson(R.Origin)}});
    }
  }
  Out["faults-injected"] = Faults;
}

void Print(const Json& Boot, std::ostream& Out) {
  if (Boot["faults-injected"].empty()) {
    return;
  }
  PrintHeading(Out, "Faults injected", Boot["faults-injected"]);
  for (const auto& F : Boot["faults-injected"]) {
    if (F["kind"] == "power loss") {
      Out << "    power lost at " << F["service"].get<std::string>() << ", in " << ByText(F["by"])
          << "\n";
      continue;
    }
    Out << "    " << F["service"].get<std::string>() << " call " << F["ordinal"].get<uint64_t>()
        << " failed with " << F["status"].get<std::string>();
    if (F.contains("aimed-at") && !F["aimed-at"].is_null()) {
      Out << " (aimed at " << F["aimed-at"].get<std::string>() << ")";
    }
    Out << ", in " << ByText(F["by"]) << "\n";
  }
}

} // namespace

extern const ReportSection kFaultSection = {Build, Print};

} // namespace dxe_tools
