// The board's TPM: its kind, banks and protocols, each HashLogExtendEvent call with its outcome,
// the events logged with every bank's digest, and the PCRs the boot moved from their reset value.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// All zeros, or all ones for the PCRs only a dynamic root of trust resets: untouched.
bool AtResetValue(const std::string& Digits) {
  // Each search asks whether some digit differs from the one wanted. "0000" and "ffff" pass, while
  // "00ff" fails both and counts as moved. Only lower-case f matches, so the digits must arrive in
  // lower case. An empty string also passes.
  return Digits.find_first_not_of('0') == std::string::npos ||
         Digits.find_first_not_of('f') == std::string::npos;
}

// Appends a summary sentence, the calls, the logged events and the PCR table, in that order. The
// summary's optional parts are worked out beforehand so that it can be written as one expression.
void RenderTpm(const BootView& View, std::string* Out) {
  const Json& Tpm = Member(View.Boot, "tpm");
  const Json& Protocols = Member(Tpm, "protocols");
  std::string Banks;
  for (const auto& Bank : List(Tpm, "active-banks")) {
    // The separator goes in front of every name but the first, which avoids a trailing comma. The
    // is_string test guards get, which throws on another JSON type.
    Banks += (Banks.empty() ? "" : ", ") + (Bank.is_string() ? Bank.get<std::string>() : "");
  }
  std::string Published;
  // The fixed list sets the order in which protocols are named, whatever the order in the JSON. A
  // protocol counts only if its value is a boolean and true; the type test must precede get<bool>.
  for (const char* Name : {"tcg2", "tcg"}) {
    if (Member(Protocols, Name).is_boolean() && Member(Protocols, Name).get<bool>()) {
      Published += std::string(Published.empty() ? "" : ", ") +
                   (std::string(Name) == "tcg2" ? "EFI_TCG2_PROTOCOL" : "EFI_TCG_PROTOCOL");
    }
  }
  const Json& Log = Member(Tpm, "event-log");
  *Out +=
      "<p class=\"note\">TPM " + EscapedField(Tpm, "kind") +
      (Field(Tpm, "manufacturer").empty() ? "" : " (" + EscapedField(Tpm, "manufacturer") + ")") +
      "; banks " + Escape(Banks.empty() ? "none" : Banks) + "; protocols " +
      Escape(Published.empty() ? "none" : Published) +
      (Log.is_object() ? "; event log " + EscapedField(Log, "format") + ", " +
                             EscapedField(Log, "bytes") + " bytes"
                       : "") +
      ".</p>\n";
  const Json& Calls = List(Tpm, "hash-log-extend-calls");
  // Without calls the heading is dropped too, unlike the events below, which print "none".
  if (!Calls.empty()) {
    *Out +=
        "<h4>HashLogExtendEvent calls</h4><table>" + TableHead({"Protocol", "PCR", "Status", "By"});
    for (const auto& C : Calls) {
      *Out += "<tr><td>" + EscapedField(C, "protocol") + "</td><td>" + EscapedField(C, "pcr") +
              "</td>" + StatusCell(Field(C, "status")) + "<td>" + Escape(ByText(Member(C, "by"))) +
              "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  const Json& Events = List(Tpm, "events");
  *Out += "<h4>Events logged</h4>";
  if (Events.empty()) {
    *Out += "<p class=\"note\">none</p>\n";
  } else {
    *Out += "<table>" + TableHead({"PCR", "Type", "Data", "Digests", "By"});
    for (const auto& E : Events) {
      // Built as markup from fields escaped one by one, so it goes into the row as it is. Escaping
      // it again would show the span and br tags as text.
      std::string Digests;
      for (const auto& D : List(E, "digests")) {
        Digests += EscapedField(D, "algorithm") + " <span class=\"mono\">" +
                   EscapedField(D, "digest") + "</span><br>";
      }
      // Readable text is preferred and shown in quotes; when it is empty the cell falls back to
      // the event's raw data in monospace.
      const std::string Text = Field(E, "text");
      *Out +=
          std::string("<tr") + (Member(E, "logged") == Json(false) ? " class=\"warn\"" : "") +
          "><td>" + EscapedField(E, "pcr") + "</td><td>" + EscapedField(E, "type") + "</td><td>" +
          (Text.empty() ? "<span class=\"mono\">" + EscapedField(E, "data") + "</span>"
                        : "\"" + Escape(Text) + "\"") +
          "</td><td>" + Digests + "</td><td>" + Escape(ByText(Member(E, "by"))) + "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
  *Out += "<h4>PCRs at the end of the boot</h4><table>" + TableHead({"Bank", "PCR", "Value"});
  // Counts over all banks together, so a PCR moved in both of two banks adds 2.
  size_t Moved = 0;
  for (const auto& Bank : List(Tpm, "pcrs")) {
    // A value's position in its bank's list is its PCR number, so the count restarts for every
    // bank.
    size_t Index = 0;
    for (const auto& Value : List(Bank, "values")) {
      if (Value.is_string() && !AtResetValue(Value.get<std::string>())) {
        *Out += "<tr><td>" + EscapedField(Bank, "bank") + "</td><td>" + std::to_string(Index) +
                "</td><td class=\"mono\">" + Escape(Value.get<std::string>()) + "</td></tr>\n";
        ++Moved;
      }
      // Advances for skipped values too. With values 0 and 1 at reset and value 2 changed, the row
      // must read PCR 2; counting only printed values would label it 0.
      ++Index;
    }
  }
  *Out += "</table>\n<p class=\"note\">" + std::to_string(Moved) +
          " PCR values moved; every other PCR holds its reset value.</p>\n";
}

} // namespace

DXE_HTML_SECTION(Tpm, 70, "tpm", "tpm", "TPM events and PCRs", RenderTpm);

} // namespace dxe_html
