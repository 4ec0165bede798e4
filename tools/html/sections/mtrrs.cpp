// The MTRR changes of each processor, drawn as the memory map they describe, and the processor
// driver's memory-attribute requests.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Writes the number of MTRR changes, then one table for each in list order, with rows taken from
// the memory map that the change carries. Changes of the same processor are not merged; the after
// text in the heading tells them apart. The memory attribute requests follow as a single table for
// the whole boot.
void RenderMtrrs(const BootView& View, std::string* Out) {
  const Json& Changes = List(View.Boot, "mtrr-changes");
  *Out += "<p class=\"note\">" + std::to_string(Changes.size()) + " processor MTRR changes.</p>\n";
  for (const auto& Change : Changes) {
    *Out += "<h4>Processor " + EscapedField(Change, "processor") + " after " +
            EscapedField(Change, "after") + "</h4>\n<table>" +
            TableHead({"Base", "Length", "Type"});
    for (const auto& Span : List(Change, "memory-map")) {
      // Built from raw text because the whole cell is escaped once when the row is written.
      std::string Type = Field(Span, "type");
      if (Member(Span, "undefined").is_boolean()) {
        Type += " (undefined overlap)";
      }
      *Out += "<tr><td>" + EscapedField(Span, "base") + "</td><td>" + EscapedField(Span, "length") +
              "</td><td>" + Escape(Type) + "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  const Json& Requests = List(View.Boot, "memory-attribute-requests");
  // This return ends the section, so content added after the requests table would be skipped for a
  // boot without requests.
  if (Requests.empty()) {
    return;
  }
  *Out += "<h4>Memory attribute requests</h4>\n<table>" +
          TableHead({"Base", "Length", "Attributes", "Status"});
  for (const auto& R : Requests) {
    *Out += "<tr><td>" + EscapedField(R, "base") + "</td><td>" + EscapedField(R, "length") +
            "</td><td>" + EscapedField(R, "attributes") + "</td>" + StatusCell(Field(R, "status")) +
            "</tr>\n";
  }
  *Out += "</table>\n";
}

} // namespace

DXE_HTML_SECTION(Mtrrs, 60, "mtrr-changes", "mtrrs", "Memory types", RenderMtrrs);

} // namespace dxe_html
