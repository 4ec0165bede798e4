// What went wrong or was left behind: rule breaches, memory never freed, pool a callback still
// held when it returned, and the faults the scenario injected.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Sums up four lists as a row of coloured counts, then writes a detail table for each list that
// has entries. The first three counts appear even at zero, so a reader can tell that nothing was
// reported from a check that was left out; injected faults get a count only when there are some.
// Breaches and leaks turn their item red, while pool left over after a callback turns amber, since
// part of it is expected.
void RenderHealth(const BootView& View, std::string* Out) {
  // List returns a shared empty array for a missing key, so the sizes below read as zero and no
  // null tests are needed.
  const Json& Breaches = List(View.Boot, "breaches");
  const Json& Leaked = List(View.Boot, "pool-leaked");
  const Json& LeftOver = List(View.Boot, "pool-left-over");
  const Json& Faults = List(View.Boot, "faults-injected");
  *Out += "<ul class=\"checks\">";
  *Out += std::string("<li class=\"") + (Breaches.empty() ? "ok" : "bad") + "\">" +
          std::to_string(Breaches.size()) + " rule breaches</li>";
  *Out += std::string("<li class=\"") + (Leaked.empty() ? "ok" : "bad") + "\">" +
          std::to_string(Leaked.size()) + " allocations never freed</li>";
  *Out += std::string("<li class=\"") + (LeftOver.empty() ? "ok" : "warn") + "\">" +
          std::to_string(LeftOver.size()) + " callbacks returned holding pool</li>";
  if (!Faults.empty()) {
    *Out += "<li class=\"warn\">" + std::to_string(Faults.size()) + " faults injected</li>";
  }
  *Out += "</ul>\n";
  if (!Breaches.empty()) {
    *Out += "<h4>Rule breaches</h4><table>" + TableHead({"Service", "What", "By"});
    // Both rule breaches and leaks colour the whole row, matching the red of their counts above.
    for (const auto& B : Breaches) {
      *Out += "<tr class=\"bad\"><td>" + EscapedField(B, "service") + "</td><td>" +
              EscapedField(B, "detail") + "</td><td>" + Escape(ByText(Member(B, "by"))) +
              "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  if (!Leaked.empty()) {
    *Out += "<h4>Memory never freed</h4><table>" + TableHead({"Bytes", "Address", "What", "By"});
    for (const auto& L : Leaked) {
      *Out += "<tr class=\"bad\"><td>" + EscapedField(L, "bytes") + "</td><td class=\"mono\">" +
              EscapedField(L, "address") + "</td><td>" + EscapedField(L, "detail") + "</td><td>" +
              Escape(ByText(Member(L, "by"))) + "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  // These rows are marked as warnings, not errors, and the printed note tells the reader which
  // holdings are normal.
  if (!LeftOver.empty()) {
    *Out += "<h4>Pool left over after a callback</h4><p class=\"note\">Long-lived buffers (the "
            "ACPI NVS page, the hardware-error-record buffer, remembered file systems) belong "
            "here; anything else is a fault.</p><table>" +
            TableHead({"By", "Bytes", "Allocations"});
    for (const auto& P : LeftOver) {
      *Out += "<tr class=\"warn\"><td>" + Escape(ByText(Member(P, "by"))) + "</td><td>" +
              EscapedField(P, "bytes") + "</td><td>" + EscapedField(P, "allocations") +
              "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  if (!Faults.empty()) {
    *Out += "<h4>Faults injected</h4><table>" + TableHead({"Service", "Call", "Status", "By"});
    // Both forms of row fill the same four columns: a power loss puts its name in the call column
    // and none in the status column. Another fault prints its ordinal and its status, marked
    // unless that is EFI_SUCCESS.
    for (const auto& F : Faults) {
      // A power loss has no call number or status: the call never returned.
      bool Lost = Field(F, "kind") == "power loss";
      *Out += "<tr><td>" + EscapedField(F, "service") + "</td><td>" +
              (Lost ? std::string("power loss") : EscapedField(F, "ordinal")) + "</td>" +
              (Lost ? std::string("<td class=\"mono bad\">none</td>")
                    : StatusCell(Field(F, "status"))) +
              "<td>" + Escape(ByText(Member(F, "by"))) + "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
}

} // namespace

// An empty breaches list still draws the section with its zero counts, because the key only has to
// be present. Without that key the other three lists are not shown either.
DXE_HTML_SECTION(Health, 50, "breaches", "health", "Breaches, pool and faults", RenderHealth);

} // namespace dxe_html
