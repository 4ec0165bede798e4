// Report section "mtrr-changes": every processor's MTRRs after each step that changed them, the
// memory map they describe, and the memory-attribute requests of the processor driver.
#include "tools/report/mtrr_json.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {

using Json = nlohmann::ordered_json;

// Turns processors' MTRR snapshots into JSON and prints that JSON as text. MtrrSnapshotJson makes
// the object for one snapshot and sits outside the unnamed namespace, so other files can call it
// through the header. Build calls it for each recorded change and adds the attribute requests, and
// Print reads only the finished JSON, so the two must agree on key names. A board without
// processor observations gets neither key, and Print takes the missing key as its sign to stay
// silent.
Json MtrrSnapshotJson(const emu::board::MtrrSnapshot& Snapshot) {
  Json Registers = Json::object();
  for (const auto& [Msr, Value] : Snapshot.Values) {
    Registers[Hex(Msr, 3)] = Hex(Value, 16);
  }
  Json Map = Json::array();
  for (const auto& Span : Snapshot.Map) {
    Json Item = {{"base", Hex(Span.Base, 10)},
                 {"length", Hex(Span.Length, 10)},
                 {"type", emu::MemoryTypeName(Span.Type)}};
    if (Span.Undefined) {
      Item["undefined"] = true; // overlapping pairs the architecture gives no type for
    }
    Map.push_back(std::move(Item));
  }
  return {{"processor", Snapshot.Processor},
          {"after", Snapshot.After},
          {"mtrrs", Registers},
          {"memory-map", Map}};
}

namespace {

void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::ProcessorObservations>();
  if (Seen == nullptr) {
    // Leaves both keys out instead of storing empty arrays, so "no processor data" differs from
    // "nothing changed", which prints as "none".
    return; // a board without processor settings
  }
  Json Changes = Json::array();
  for (const auto& Snapshot : Seen->Changes) {
    Changes.push_back(MtrrSnapshotJson(Snapshot));
  }
  Json Requests = Json::array();
  for (const auto& R : Seen->AttributeRequests) {
    Requests.push_back({{"base", Hex(R.Base, 10)},
                        {"length", Hex(R.Length, 10)},
                        {"attributes", Hex(R.Attributes, 4)},
                        {"status", StatusText(R.Status)}});
  }
  Out["mtrr-changes"] = Changes;
  Out["memory-attribute-requests"] = Requests;
}

void Print(const Json& Boot, std::ostream& Out) {
  // This test must come before the lookups below: operator[] on a const Json does not insert a
  // missing key, and using it that way is undefined.
  if (!Boot.contains("mtrr-changes")) {
    return;
  }
  PrintHeading(Out, "MTRR changes", Boot["mtrr-changes"]);
  // Processors that hold the same values after the same step are printed once, as a range.
  const Json& Changes = Boot["mtrr-changes"];
  for (size_t First = 0; First < Changes.size();) {
    const Json& Change = Changes[First];
    size_t Last = First;
    // Each neighbour is compared with the group's first entry, and the bounds test runs before the
    // index. If entries 0 to 3 match and entry 4 does not, Last stops at 3 and the next group
    // starts at 4. Only adjacent entries join, and the memory map printed is that of the first
    // one.
    while (Last + 1 < Changes.size() && Changes[Last + 1]["after"] == Change["after"] &&
           Changes[Last + 1]["mtrrs"] == Change["mtrrs"]) {
      ++Last;
    }
    // The range shows the stored processor numbers, not the array positions.
    const size_t Low = Change["processor"].get<size_t>();
    const size_t High = Changes[Last]["processor"].get<size_t>();
    Out << "    processor" << (Last > First ? "s " : " ") << Low;
    if (Last > First) {
      Out << " to " << High;
    }
    Out << " after " << Change["after"].get<std::string>() << ":";
    for (const auto& [Msr, Value] : Change["mtrrs"].items()) {
      Out << " " << Msr << "=" << Value.get<std::string>();
    }
    Out << "\n";
    for (const auto& Span : Change["memory-map"]) {
      Out << "      " << Span["base"].get<std::string>() << " +"
          << Span["length"].get<std::string>() << " " << Span["type"].get<std::string>()
          << (Span.contains("undefined") ? " (undefined overlap)" : "") << "\n";
    }
    First = Last + 1;
  }
  PrintHeading(Out, "Memory attribute requests", Boot["memory-attribute-requests"]);
  for (const auto& R : Boot["memory-attribute-requests"]) {
    Out << "    " << R["base"].get<std::string>() << " +" << R["length"].get<std::string>()
        << " attributes " << R["attributes"].get<std::string>() << ": "
        << R["status"].get<std::string>() << "\n";
  }
}

} // namespace

extern const ReportSection kMtrrSection = {Build, Print};

} // namespace dxe_tools
