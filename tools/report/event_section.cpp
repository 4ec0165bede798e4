// Report section: the events the drivers armed (with their TPL, notify function and group) and
// the events they closed.
#include <cstring>
#include <utility>

#include "common/firmware_services/efi_boot_services.h"
#include "platform/components/hob_records.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using emu::TraceKind;
using Json = nlohmann::ordered_json;

// Returns null for a group it does not know, which lets the caller fall back to the GUID's text. A
// new well-known group only needs a line in the table.
const char* GroupName(const EFI_GUID& Group) {
  static constexpr std::pair<const EFI_GUID*, const char*> kGroups[] = {
      {&EFI_EVENT_GROUP_END_OF_DXE, "end of DXE"},
      {&EFI_EVENT_GROUP_READY_TO_BOOT, "ready to boot"},
      {&EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, "exit boot services"},
      {&EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE, "virtual-address change"},
  };
  for (const auto& [Guid, Name] : kGroups) {
    if (std::memcmp(Guid, &Group, sizeof(EFI_GUID)) == 0) {
      return Name;
    }
  }
  return nullptr;
}

// Sorts creations and closings into two lists in trace order. An event that was created and later
// closed appears in both, joined by its number.
void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Armed = Json::array(), Closed = Json::array();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == TraceKind::EventCreated) {
      Json E = {{"event", R.Event},
                {"tpl", TplName(R.Tpl)},
                {"notify", FunctionName(R.Detail)},
                {"code", R.Detail},
                {"by", OriginJson(R.Origin)}};
      // An event outside any group is recognised by Data1 to Data3 all being zero, and its "group"
      // becomes null.
      bool InGroup = R.Guid.Data1 || R.Guid.Data2 || R.Guid.Data3;
      const char* Group = GroupName(R.Guid);
      // Gives one of three forms: null without a group, a readable name such as "ready to boot"
      // for a known one, and the GUID text for the others.
      E["group"] = !InGroup ? Json(nullptr)
                   : Group  ? Json(Group)
                            : Json(emu::board::GuidText(R.Guid));
      Armed.push_back(E);
    } else if (R.Kind == TraceKind::EventClosed) {
      Closed.push_back({{"event", R.Event}, {"by", OriginJson(R.Origin)}});
    }
  }
  Out["events-armed"] = Armed;
  Out["events-closed"] = Closed;
}

void Print(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Events armed", Boot["events-armed"]);
  for (const auto& E : Boot["events-armed"]) {
    Out << "    event " << E["event"].get<uint64_t>() << " " << E["tpl"].get<std::string>() << " "
        << E["notify"].get<std::string>();
    // Null means no group, so that part of the line is left out; calling get on it as a string
    // would throw.
    if (!E["group"].is_null()) {
      Out << " in group " << E["group"].get<std::string>();
    }
    Out << ", by " << ByText(E["by"]) << "\n";
  }
  PrintHeading(Out, "Events closed", Boot["events-closed"]);
  for (const auto& E : Boot["events-closed"]) {
    Out << "    event " << E["event"].get<uint64_t>() << ", by " << ByText(E["by"]) << "\n";
  }
}

} // namespace

extern const ReportSection kEventSection = {Build, Print};

} // namespace dxe_tools
