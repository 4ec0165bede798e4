// The SMBIOS table at the end of the boot, structure by structure as the report decodes it.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Draws each SMBIOS structure as a card, after RenderSmbios has written the count and any warning.
// The heading is fixed, while the problem, bytes, fields, entries, formatted area and strings each
// appear only when the report supplies them, so one routine serves every structure type. The order
// of the cards is the order of the list.
void RenderStructure(const Json& S, std::string* Out) {
  *Out += "<div class=\"card\"><h4><span class=\"badge\">type " + EscapedField(S, "type") +
          "</span> " + EscapedField(S, "name") + " <span class=\"dim\">handle " +
          EscapedField(S, "handle") + ", " + EscapedField(S, "length") + "-byte formatted area, " +
          EscapedField(S, "size") + " bytes in all, added by " +
          Escape(ByText(Member(S, "added-by"))) + "</span></h4>\n";
  if (!Field(S, "problem").empty()) {
    *Out += "<p class=\"bad\">" + EscapedField(S, "problem") + "</p>\n";
  }
  if (!Field(S, "bytes").empty()) {
    *Out += "<p>Bytes: <code class=\"hex\">" + EscapedField(S, "bytes") + "</code></p>\n";
  }
  const Json& Fields = List(S, "fields");
  if (!Fields.empty()) {
    *Out += "<table class=\"fields\">";
    for (const auto& F : Fields) {
      // A field is an array of name and value, and this test makes indexing 0 and 1 valid; other
      // shapes are left out. Strings are taken directly because dump would add quotes, while a
      // number such as 3 is written as 3.
      if (F.is_array() && F.size() == 2) {
        *Out += "<tr><th>" + Escape(F[0].is_string() ? F[0].get<std::string>() : F[0].dump()) +
                "</th><td>" + Escape(F[1].is_string() ? F[1].get<std::string>() : F[1].dump()) +
                "</td></tr>\n";
      }
    }
    *Out += "</table>\n";
  }
  const Json& Entries = List(S, "entries");
  if (!Entries.empty()) {
    *Out += "<table class=\"compact\">" + TableHead({"#", "Component", "Value", "Version"});
    // Counts the rows from 1 by position; the number is not read from the report.
    unsigned Index = 1;
    for (const auto& E : Entries) {
      *Out += "<tr><td>" + std::to_string(Index++) + "</td><td>" + EscapedField(E, "name") +
              "</td><td>" + EscapedField(E, "value") + "</td><td class=\"mono\">" +
              EscapedField(E, "version") + "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  if (!Field(S, "formatted-area").empty()) {
    *Out += "<p>Formatted area: <code class=\"hex\">" + EscapedField(S, "formatted-area") +
            "</code></p>\n";
  }
  const Json& Strings = List(S, "strings");
  if (!Strings.empty()) {
    *Out += "<p class=\"strings\">Strings: ";
    // SMBIOS numbers a structure's strings from 1, with 0 meaning no string, so these figures
    // match the references in the formatted area.
    unsigned Index = 1;
    for (const auto& Text : Strings) {
      *Out += "<span class=\"string\"><sup>" + std::to_string(Index++) + "</sup>" +
              Escape(Text.is_string() ? Text.get<std::string>() : Text.dump()) + "</span> ";
    }
    *Out += "</p>\n";
  }
  *Out += "</div>\n";
}

void RenderSmbios(const BootView& View, std::string* Out) {
  const Json& Table = List(View.Boot, "smbios");
  // Only an explicit false gives the warning; a missing key reads as null, which does not equal
  // false.
  if (Member(View.Boot, "smbios-protocol") == false) {
    *Out += "<p class=\"warn\">No SMBIOS protocol in this boot.</p>\n";
  }
  // Comes after the warning, so a boot without the protocol can show both lines.
  if (Table.empty()) {
    *Out += "<p class=\"dim\">No structures.</p>\n";
    return;
  }
  *Out += "<p class=\"note\">" + std::to_string(Table.size()) +
          (Table.size() == 1 ? " structure" : " structures") +
          " in table order (the end-of-table record not counted).</p>\n";
  for (const auto& S : Table) {
    RenderStructure(S, Out);
  }
}

} // namespace

// An empty smbios list still draws the section, which then says there are no structures.
DXE_HTML_SECTION(Smbios, 20, "smbios", "smbios", "SMBIOS structures", RenderSmbios);

} // namespace dxe_html
