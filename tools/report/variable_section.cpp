// Report sections: the variables written and deleted during the boot (a refused SetVariable in the
// written list with its status), and every variable the store holds at its end.
#include "platform/components/hob_records.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using emu::TraceKind;
using Json = nlohmann::ordered_json;

// Goes through the trace once, so both lists keep record order and a variable written twice
// appears twice. Refused writes join the written list, where only their status sets them apart.
void BuildChanges(const emu::board::BootResult& Boot, Json& Out) {
  Json Written = Json::array(), Deleted = Json::array();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == TraceKind::VariableWritten || R.Kind == TraceKind::VariableRefused) {
      Written.push_back({{"name", Utf8(R.Name)},
                         {"guid", emu::board::GuidText(R.Guid)},
                         {"attributes", R.Attributes},
                         {"attributes-text", AttributesText(R.Attributes)},
                         {"size", R.Size},
                         {"status", StatusText(R.Status)},
                         {"by", OriginJson(R.Origin)}});
    } else if (R.Kind == TraceKind::VariableDeleted) {
      // A deletion has no attributes, size or status here, and PrintChanges reads just these three
      // fields.
      Deleted.push_back({{"name", Utf8(R.Name)},
                         {"guid", emu::board::GuidText(R.Guid)},
                         {"by", OriginJson(R.Origin)}});
    }
  }
  // Both keys are set even when their arrays are empty, because PrintChanges indexes a const Json,
  // which cannot create a missing key.
  Out["variables-written"] = Written;
  Out["variables-deleted"] = Deleted;
}

// Reads back the keys BuildChanges stored, so renaming a key or changing its type there must be
// matched here; get<> throws on a value of another type.
void PrintChanges(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Variables written", Boot["variables-written"]);
  for (const auto& V : Boot["variables-written"]) {
    Out << "    " << V["name"].get<std::string>() << " " << V["guid"].get<std::string>() << " "
        << V["attributes-text"].get<std::string>() << ", " << V["size"].get<uint64_t>()
        << " bytes, " << V["status"].get<std::string>() << ", by " << ByText(V["by"]) << "\n";
  }
  PrintHeading(Out, "Variables deleted", Boot["variables-deleted"]);
  for (const auto& V : Boot["variables-deleted"]) {
    Out << "    " << V["name"].get<std::string>() << " " << V["guid"].get<std::string>() << ", by "
        << ByText(V["by"]) << "\n";
  }
}

// Takes the store's final state instead of the trace, and reports the length of each value but not
// its bytes.
void BuildStore(const emu::board::BootResult& Boot, Json& Out) {
  Json Variables = Json::array();
  for (const auto& V : Boot.Variables) {
    Variables.push_back({{"name", Utf8(V.Name)},
                         {"guid", emu::board::GuidText(V.Guid)},
                         {"attributes", V.Attributes},
                         {"attributes-text", AttributesText(V.Attributes)},
                         {"size", V.Data.size()}});
  }
  Out["variables-at-end"] = Variables;
}

} // namespace

// A const object at namespace scope has internal linkage unless declared extern, so extern is what
// lets other sources link to it.
extern const ReportSection kVariableSection = {BuildChanges, PrintChanges};
// The null second member means this section supplies no text printer; BuildStore's list goes to
// the JSON alone.
extern const ReportSection kVariableStoreSection = {BuildStore, nullptr};

} // namespace dxe_tools
