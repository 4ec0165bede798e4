// Report section: the PCD tokens the drivers read, by name where the board's token is known, and
// the value each read gave.
#include "platform/protocols/pcd_protocol.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// The board's PCD tokens that have a name.
constexpr std::pair<uint64_t, const char*> kPcdNames[] = {
    {emu::kPcdInvalidDimmPopulation, "PcdInvalidDimmPopulation"},
};

Json PcdName(uint64_t Token) {
  for (const auto& [Known, Name] : kPcdNames) {
    if (Known == Token) {
      return Name;
    }
  }
  return nullptr;
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Reads = Json::array();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == emu::TraceKind::Effect && R.Service == "PCD.GetBool") {
      Reads.push_back({{"token", R.Handle},
                       {"name", PcdName(R.Handle)},
                       {"value", R.Value != 0},
                       {"by", OriginJson(R.Origin)}});
    }
  }
  Out["pcd-reads"] = Reads;
}

void Print(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "PCD tokens read", Boot["pcd-reads"]);
  for (const auto& P : Boot["pcd-reads"]) {
    Out << "    token " << P["token"].get<uint64_t>();
    if (P["name"].is_string()) {
      Out << " " << P["name"].get<std::string>();
    }
    Out << " = " << (P["value"].get<bool>() ? "TRUE" : "FALSE") << ", by " << ByText(P["by"])
        << "\n";
  }
}

} // namespace

extern const ReportSection kPcdSection = {Build, Print};

} // namespace dxe_tools
