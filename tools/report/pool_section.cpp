// Report section: pool left over after a callback returned, and memory never freed by the end
// of the boot.
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using emu::TraceKind;
using Json = nlohmann::ordered_json;

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json LeftOver = Json::array(), Leaks = Json::array();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == TraceKind::PoolLeftOver) {
      LeftOver.push_back(
          {{"by", OriginJson(R.Origin)}, {"bytes", R.Size}, {"allocations", R.Value}});
    } else if (R.Kind == TraceKind::PoolLeak) {
      Leaks.push_back({{"by", OriginJson(R.Origin)},
                       {"bytes", R.Size},
                       {"address", Hex(R.Value, 16)},
                       {"detail", R.Detail}});
    }
  }
  Out["pool-left-over"] = LeftOver;
  Out["pool-leaked"] = Leaks;
}

void Print(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Pool left over after a callback", Boot["pool-left-over"]);
  for (const auto& P : Boot["pool-left-over"]) {
    Out << "    " << P["bytes"].get<uint64_t>() << " bytes in " << P["allocations"].get<uint64_t>()
        << " allocations after " << ByText(P["by"]) << "\n";
  }
  PrintHeading(Out, "Memory never freed", Boot["pool-leaked"]);
  for (const auto& P : Boot["pool-leaked"]) {
    Out << "    " << P["bytes"].get<uint64_t>() << " bytes at " << P["address"].get<std::string>()
        << " from " << ByText(P["by"]);
    if (!P["detail"].get<std::string>().empty()) {
      Out << " (" << P["detail"].get<std::string>() << ")";
    }
    Out << "\n";
  }
}

} // namespace

extern const ReportSection kPoolSection = {Build, Print};

} // namespace dxe_tools
