// Report section: events still open when the boot ended, and the deepest stack use of each
// image's entry point and callbacks.
#include <algorithm>

#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Sorts two kinds of trace record into two JSON values in one pass: an array of the events still
// armed and an object with the peak stack use by image. Print indexes both keys without a test, so
// it needs the JSON that Build filled.
void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json OpenAtEnd = Json::array(), Stack = Json::object();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == emu::TraceKind::EventStillArmed) {
      OpenAtEnd.push_back({{"event", R.Event}, {"notify", R.Detail}, {"by", OriginJson(R.Origin)}});
    } else if (R.Kind == emu::TraceKind::StackHighWater) {
      // An image can have several records, and the largest wins: 300 and then 200 leaves 300. An
      // image not seen yet starts from 0.
      Stack[R.Origin.Image] = std::max(Stack.value(R.Origin.Image, uint64_t{0}), R.Size);
    }
  }
  Out["events-open-at-end"] = OpenAtEnd;
  Out["stack-high-water"] = Stack;
}

void Print(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Events open at the end", Boot["events-open-at-end"]);
  for (const auto& E : Boot["events-open-at-end"]) {
    Out << "    event " << E["event"].get<uint64_t>() << " " << E["notify"].get<std::string>()
        << ", by " << ByText(E["by"]) << "\n";
  }
  // An empty object prints nothing here, as these lines have no heading.
  for (const auto& [Image, Bytes] : Boot["stack-high-water"].items()) {
    Out << "  Stack high-water of " << Image << ": " << Bytes.get<uint64_t>() << " bytes\n";
  }
}

} // namespace

extern const ReportSection kOpenEventSection = {Build, Print};

} // namespace dxe_tools
