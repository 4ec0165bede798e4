// Variables the boot wrote and deleted, and each touched variable before and after the boot.
#include <algorithm>

#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Renders what a boot did to its variables: the writes, the deletions, a before-and-after
// comparison and the full list at the end. A variable is identified by name and GUID together,
// joined by a newline into one key that the lookups, the duplicate check and the final split all
// share. RenderVariables collects the touched keys in order, then looks each one up in the
// previous boot's end state, if there is one, and in this boot's.
std::string VariableKey(const Json& V) {
  return Field(V, "name") + "\n" + Field(V, "guid");
}

// A linear search that returns the first match or null. The pointer leads into the array passed
// in, so it is good only as long as that JSON stays alive and unchanged.
const Json* FindVariable(const Json& Variables, const std::string& Key) {
  for (const auto& V : Variables) {
    if (VariableKey(V) == Key) {
      return &V;
    }
  }
  return nullptr;
}

// Returns finished markup with its fields already escaped, so callers insert it without escaping.
// Null is a normal input and means the variable does not exist in that state.
std::string StateText(const Json* V) {
  if (V == nullptr) {
    return "<span class=\"dim\">absent</span>";
  }
  return "<span class=\"mono\">" + EscapedField(*V, "attributes-text") + "</span>, " +
         EscapedField(*V, "size") + " bytes";
}

void RenderVariables(const BootView& View, std::string* Out) {
  const Json& Written = List(View.Boot, "variables-written");
  const Json& Deleted = List(View.Boot, "variables-deleted");
  const Json& AtEnd = List(View.Boot, "variables-at-end");
  // Does not return: the comparison with the boot before can still find differences, and the full
  // list is printed in any case.
  if (Written.empty() && Deleted.empty()) {
    *Out += "<p class=\"dim\">No variable written or deleted.</p>\n";
  }
  if (!Written.empty()) {
    *Out += "<h4>Written</h4><table>" +
            TableHead({"Name", "GUID", "Attributes", "Size", "Status", "By"});
    for (const auto& V : Written) {
      *Out += "<tr><td>" + EscapedField(V, "name") + "</td><td class=\"mono\">" +
              EscapedField(V, "guid") + "</td><td class=\"mono\">" +
              EscapedField(V, "attributes-text") + "</td><td>" + EscapedField(V, "size") + "</td>" +
              StatusCell(Field(V, "status")) + "<td>" + Escape(ByText(Member(V, "by"))) +
              "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  if (!Deleted.empty()) {
    *Out += "<h4>Deleted</h4><table>" + TableHead({"Name", "GUID", "By"});
    for (const auto& V : Deleted) {
      *Out += "<tr class=\"removed\"><td>" + EscapedField(V, "name") + "</td><td class=\"mono\">" +
              EscapedField(V, "guid") + "</td><td>" + Escape(ByText(Member(V, "by"))) +
              "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  // Before and after: the boot before's end state, when there is one, against this boot's end.
  std::vector<std::string> Touched;
  // Keeps each key once, at the place where it was first seen. A variable written twice and then
  // deleted gets one row, in the position of its first write.
  auto Touch = [&](const Json& V) {
    std::string Key = VariableKey(V);
    if (std::find(Touched.begin(), Touched.end(), Key) == Touched.end()) {
      Touched.push_back(Key);
    }
  };
  // Writes are taken whatever their status, so a variable whose write failed is listed as well.
  for (const auto& V : Written) {
    Touch(V);
  }
  for (const auto& V : Deleted) {
    Touch(V);
  }
  // Null means there is no previous boot, which differs from a previous boot with no variables:
  // the first prints "not in the report" in every Before cell, the second prints "absent".
  const Json* Before =
      View.Previous != nullptr ? &List(*View.Previous, "variables-at-end") : nullptr;
  if (Before != nullptr) {
    for (const auto& V : *Before) {
      const Json* After = FindVariable(AtEnd, VariableKey(V));
      // Finds variables that vanished or changed between the two end states without a recorded
      // write or deletion. Only size and attributes are compared: going from 4 to 8 bytes is
      // noticed here, while new contents of equal size show up only through the written list.
      if (After == nullptr || Field(*After, "size") != Field(V, "size") ||
          Field(*After, "attributes-text") != Field(V, "attributes-text")) {
        Touch(V);
      }
    }
    // The loop above walks the old state and cannot see additions, so this one walks the new state
    // for keys the old one lacks.
    for (const auto& V : AtEnd) {
      if (FindVariable(*Before, VariableKey(V)) == nullptr) {
        Touch(V);
      }
    }
  }
  *Out += "<h4>Before and after</h4>\n";
  if (Touched.empty()) {
    *Out += "<p class=\"dim\">No variable changed.</p>\n";
  } else {
    *Out += "<table>" + TableHead({"Name", "GUID",
                                   Before != nullptr ? "Before (end of the boot before)"
                                                     : "Before (as the scenario set up)",
                                   "After"});
    for (const auto& Key : Touched) {
      // The final state decides the row's class: a variable written and later deleted is absent at
      // the end and is marked removed.
      const Json* After = FindVariable(AtEnd, Key);
      std::string BeforeCell = Before != nullptr ? StateText(FindVariable(*Before, Key))
                                                 : "<span class=\"dim\">not in the report</span>";
      // VariableKey put the newline there, so it is always found. For "Lang\nG" Split is 4, which
      // gives the name "Lang" and, one past the newline, the GUID "G".
      size_t Split = Key.find('\n');
      *Out += std::string("<tr class=\"") + (After == nullptr ? "removed" : "changed") + "\"><td>" +
              Escape(Key.substr(0, Split)) + "</td><td class=\"mono\">" +
              Escape(Key.substr(Split + 1)) + "</td><td>" + BeforeCell + "</td><td>" +
              StateText(After) + "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  *Out += "<details><summary>All " + std::to_string(AtEnd.size()) +
          " variables at the end of the boot</summary><table>" +
          TableHead({"Name", "GUID", "Attributes", "Size"});
  for (const auto& V : AtEnd) {
    *Out += "<tr><td>" + EscapedField(V, "name") + "</td><td class=\"mono\">" +
            EscapedField(V, "guid") + "</td><td class=\"mono\">" +
            EscapedField(V, "attributes-text") + "</td><td>" + EscapedField(V, "size") +
            "</td></tr>\n";
  }
  *Out += "</table></details>\n";
}

} // namespace

DXE_HTML_SECTION(Variables, 30, "variables-written", "variables", "Variables", RenderVariables);

} // namespace dxe_html
