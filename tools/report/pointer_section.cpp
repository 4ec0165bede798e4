// Report section (JSON only): the pointers the drivers converted at the virtual-address change.
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Out["pointers-converted"] =
      RecordsJson(Boot, emu::TraceKind::PointerConverted, [](const emu::TraceRecord& R) {
        return Json{{"by", OriginJson(R.Origin)},
                    {"from", Hex(R.Value, 16)},
                    {"to", Hex(R.Size, 16)},
                    {"status", StatusText(R.Status)}};
      });
}

} // namespace

extern const ReportSection kPointerSection = {Build, nullptr};

} // namespace dxe_tools
