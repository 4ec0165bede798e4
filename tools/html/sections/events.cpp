// Events the drivers created, which of them were closed, and which were still armed at the end.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Pairs each created event with the first closing record that has the same event value, and takes
// both the counts and the row marks from that lookup. The counts follow the created list: with
// five created and two of them matched, the note reads 5 created, 2 closed, 3 still armed. A
// closing record without a created event is therefore not counted.
void RenderEvents(const BootView& View, std::string* Out) {
  const Json& Armed = List(View.Boot, "events-armed");
  const Json& Closed = List(View.Boot, "events-closed");
  auto ClosedBy = [&](const Json& Event) -> const Json* {
    for (const auto& C : Closed) {
      if (Member(C, "event") == Member(Event, "event")) {
        // The pointer leads into the report itself, so it stays valid for the rows below.
        return &C;
      }
    }
    return nullptr;
  };
  size_t StillArmed = 0;
  for (const auto& E : Armed) {
    StillArmed += ClosedBy(E) == nullptr ? 1 : 0;
  }
  *Out += "<p class=\"note\">" + std::to_string(Armed.size()) + " created, " +
          std::to_string(Armed.size() - StillArmed) + " closed, " + std::to_string(StillArmed) +
          " still armed at the end.</p>\n";
  // The count line stays for an empty list; only the table is dropped.
  if (Armed.empty()) {
    return;
  }
  *Out += "<table>" +
          TableHead({"Event", "Notify function", "TPL", "Group", "Created by", "At the end"});
  for (const auto& E : Armed) {
    const Json* C = ClosedBy(E);
    // Kept raw so the empty test sees the field itself; it is escaped once, when the row is
    // written.
    std::string Group = Field(E, "group");
    *Out += std::string("<tr") + (C == nullptr ? " class=\"armed\"" : "") + "><td>#" +
            EscapedField(E, "event") + "</td><td>" + EscapedField(E, "notify") + "</td><td>" +
            EscapedField(E, "tpl") + "</td><td>" +
            (Group.empty() ? "<span class=\"dim\">none</span>" : Escape(Group)) + "</td><td>" +
            Escape(ByText(Member(E, "by"))) + "</td><td>" +
            (C == nullptr ? std::string("<span class=\"badge armed\">still armed</span>")
                          : "closed by " + Escape(ByText(Member(*C, "by")))) +
            "</td></tr>\n";
  }
  *Out += "</table>\n";
}

} // namespace

DXE_HTML_SECTION(Events, 40, "events-armed", "events", "Events", RenderEvents);

} // namespace dxe_html
