// Report section: the timeline's steps with their virtual times, and the entry points,
// callbacks and resets that ran in each.
#include <cstdio>

#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using emu::TraceKind;
using emu::TraceRecord;
using Json = nlohmann::ordered_json;

// Groups the boot's trace records under the timeline step in which they occurred and prints them
// with their times. Each step names a range of indexes into Boot.Records; StepJson picks the entry
// points, callbacks, resets and power losses out of that range, and Build collects the steps in
// order. Print reads the JSON only and tells the activities apart by their "kind" text, so those
// strings must stay the same on both sides.
Json StepJson(const emu::board::BootResult& Boot, const emu::board::TimelineStep& Step) {
  Json Activity = Json::array();
  // EndRecord is exclusive, so a step with FirstRecord 4 and EndRecord 6 covers records 4 and 5.
  // The second test keeps the index inside the trace. Records of other kinds are passed over.
  for (size_t I = Step.FirstRecord; I < Step.EndRecord && I < Boot.Records.size(); ++I) {
    const TraceRecord& R = Boot.Records[I];
    if (R.Kind == TraceKind::ImageStarted) {
      Activity.push_back({{"kind", "entry point"},
                          {"driver", R.Origin.Image},
                          {"status", StatusText(R.Status)},
                          {"duration-ns", R.DurationNs}});
    } else if (R.Kind == TraceKind::CallbackRun) {
      // The callback name falls back to the record's Detail when the origin has none, and the
      // event falls back to the origin's when the record's own is 0.
      Activity.push_back(
          {{"kind", "callback"},
           {"driver", R.Origin.Image},
           {"callback", FunctionName(R.Origin.Callback.empty() ? R.Detail : R.Origin.Callback)},
           {"event", R.Event ? R.Event : R.Origin.Event},
           {"tpl", TplName(R.Tpl)},
           {"duration-ns", R.DurationNs}});
    } else if (R.Kind == TraceKind::Reset || R.Kind == TraceKind::PowerLoss) {
      Activity.push_back({{"kind", R.Kind == TraceKind::Reset ? "reset" : "power loss"},
                          {"by", OriginJson(R.Origin)},
                          {"detail", R.Detail + R.Service}});
    }
  }
  return {{"step", Step.Name},
          {"start-ns", Step.StartNs},
          {"duration-ns", Step.EndNs - Step.StartNs},
          {"activity", Activity}};
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Timeline = Json::array();
  for (const auto& Step : Boot.Steps) {
    Timeline.push_back(StepJson(Boot, Step));
  }
  Out["timeline"] = Timeline;
}

void Print(const Json& Boot, std::ostream& Out) {
  Out << "  Timeline\n";
  for (const auto& Step : Boot["timeline"]) {
    char Line[160];
    // The start time is right-aligned in 12 columns and the name padded to 28. The temporary
    // strings behind c_str() live until the call ends.
    std::snprintf(Line, sizeof(Line), "    %12s  %-28s %s\n", Micros(Step["start-ns"]).c_str(),
                  Step["step"].get<std::string>().c_str(), Micros(Step["duration-ns"]).c_str());
    Out << Line;
    for (const auto& A : Step["activity"]) {
      std::string Kind = A["kind"];
      if (Kind == "entry point") {
        Out << "                    entry point of " << A["driver"].get<std::string>()
            << " returned " << A["status"].get<std::string>() << ", " << Micros(A["duration-ns"])
            << "\n";
      } else if (Kind == "callback") {
        Out << "                    callback " << A["driver"].get<std::string>() << " "
            << A["callback"].get<std::string>() << " (event " << A["event"].get<uint64_t>() << ", "
            << A["tpl"].get<std::string>() << "), " << Micros(A["duration-ns"]) << "\n";
      } else {
        // Reset and power loss share this branch, with Kind itself as the wording. Their "detail"
        // appears in the JSON only.
        Out << "                    " << Kind << " from " << ByText(A["by"]) << "\n";
      }
    }
  }
}

} // namespace

extern const ReportSection kTimelineSection = {Build, Print};

} // namespace dxe_tools
