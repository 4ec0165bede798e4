// The boot telemetry: the PTDT table decoded record by record, the hardware error records with
// their CPER header and sections, and the adapters the drivers asked.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Turns the telemetry parts of one boot's report JSON into HTML, appended to a string the caller
// owns. RenderTelemetry drives it: PtdtOf picks the first table signed PTDT or yields null, then
// the error records and the adapters follow in a fixed order. Missing data is treated in two ways,
// since the PTDT and the error records leave a note while an empty adapter list leaves nothing.
// RecordText returns plain text, so RenderPtdt escapes its result once on the way into the cell.
const Json* PtdtOf(const Json& Boot) {
  for (const auto& Table : List(Member(Boot, "acpi"), "tables")) {
    if (Field(Table, "signature") == "PTDT") {
      return &Table;
    }
  }
  return nullptr;
}

// What a record holds, in a line: an entry's text, or an information record's device, type and
// boot-time fields.
std::string RecordText(const Json& Record) {
  // An entry record is complete here and returns at once; the fields below belong to records
  // without an entry. Only the first 16 characters of the head are shown, and a shorter head is
  // shown whole.
  if (Record.contains("entry")) {
    return "entry \"" + Field(Record["entry"], "text") + "\", head " +
           Field(Record["entry"], "head").substr(0, 16) + "…";
  }
  std::string Text;
  // The type and the device are added only under a GUID, so a record without one starts from an
  // empty text.
  if (Record.contains("guid")) {
    Text = Field(Record, "guid");
    if (Record.contains("information-type")) {
      Text += " (" + Field(Record, "information-type") + ")";
    }
    Text += ", device " + Field(Record, "device-text");
  }
  // The contains check has to come first: indexing a const JSON object with a key it lacks is
  // undefined behaviour in nlohmann::json.
  if (Record.contains("boot-time")) {
    const Json& Time = Record["boot-time"];
    Text += "; boot time average " + TimeText(Number(Time, "average-ns")) + ", latest " +
            TimeText(Number(Time, "latest-ns")) + ", " + Field(Time, "count") + " boots";
  }
  // Added last and independent of the GUID, so a record that yielded nothing else still shows its
  // problem.
  if (Record.contains("problem")) {
    Text += " (" + Field(Record, "problem") + ")";
  }
  return Text;
}

// Writes one table row per record. The checksum reads "right" only for a JSON true; any other
// value prints WRONG.
void RenderPtdt(const Json& Table, std::string* Out) {
  *Out += "<h4>PTDT, " + EscapedField(Table, "length") + " bytes, checksum " +
          (Member(Table, "checksum-right") == true ? "right" : "WRONG") + "</h4>\n<table>" +
          TableHead({"Offset", "Type", "Length", "Health", "Record"});
  for (const auto& Record : List(Table, "records")) {
    // The flag has to be present as well as zero. Testing the number alone could not tell a record
    // without a flag from one whose flag is 0, and only the latter gets the warn class.
    const bool Reported = Record.contains("health-flag") && Number(Record, "health-flag") == 0;
    *Out += std::string("<tr") + (Reported ? " class=\"warn\"" : "") + "><td>" +
            EscapedField(Record, "offset") + "</td><td>" +
            (Number(Record, "type") == 0 ? "entry" : "information") + "</td><td>" +
            EscapedField(Record, "length") + "</td><td>" + EscapedField(Record, "health-flag") +
            "</td><td>" + Escape(RecordText(Record)) + "</td></tr>\n";
  }
  *Out += "</table>\n";
}

// Writes one row per variable, however many sections its CPER record holds: the sections' types,
// devices and problems are gathered into strings first and share that row's cells.
void RenderErrorRecords(const Json& Records, std::string* Out) {
  *Out += "<h4>Hardware error records</h4>\n";
  // Stops before the table, so an empty list gives the heading and a note instead of a header row
  // with nothing under it.
  if (Records.empty()) {
    *Out += "<p class=\"note\">No HwErrRec#### variable at the end of the boot.</p>\n";
    return;
  }
  *Out += "<table>" + TableHead({"Variable", "Record", "Time stamp", "Severity", "Platform",
                                 "Section type", "Device", "Problems"});
  for (const auto& R : Records) {
    const Json& C = Member(R, "cper");
    // Problems starts with the record's own problem, and the loop adds to it. If it is still empty
    // at the end, the cell stays unmarked.
    std::string SectionType, Device, Problems = Field(C, "problem");
    for (const auto& S : List(C, "sections")) {
      SectionType += Field(S, "section-type");
      if (S.contains("section-type-name")) {
        SectionType += " (" + Field(S, "section-type-name") + ")";
      }
      Device += Field(Member(S, "section"), "device-text");
      // A section can carry a problem at two levels, on its entry in the list and inside its
      // decoded body, and both are collected.
      Problems += Field(S, "problem") + Field(Member(S, "section"), "problem");
    }
    *Out += "<tr><td>" + EscapedField(R, "name") + "</td><td>" + EscapedField(C, "record-id") +
            "</td><td>" + EscapedField(Member(C, "time-stamp"), "text") + "</td><td>" +
            EscapedField(C, "severity") + "</td><td>" + EscapedField(C, "platform-id") +
            "</td><td>" + Escape(SectionType) + "</td><td>" + Escape(Device) + "</td>" +
            (Problems.empty() ? "<td></td>" : "<td class=\"bad\">" + Escape(Problems) + "</td>") +
            "</tr>\n";
  }
  *Out += "</table>\n";
}

void RenderAdapters(const Json& Adapters, std::string* Out) {
  // Returns before the heading is written, so a boot without adapters shows no trace of this part.
  if (Adapters.empty()) {
    return;
  }
  *Out += "<h4>Adapters</h4>\n<table>" +
          TableHead({"Adapter", "Device path", "Blocks", "Calls", "Failed calls"});
  for (const auto& A : Adapters) {
    size_t Failed = 0;
    for (const auto& C : List(A, "calls")) {
      // The comparison adds 0 or 1. Calls with EFI_SUCCESS, EFI_TIMEOUT and EFI_SUCCESS give 1; a
      // status other than the exact text EFI_SUCCESS counts as failed, warnings included.
      Failed += Field(C, "status") != "EFI_SUCCESS";
    }
    *Out += "<tr><td>" + EscapedField(A, "name") + "</td><td>" + EscapedField(A, "device-path") +
            "</td><td>" + std::to_string(List(A, "blocks").size()) + "</td><td>" +
            std::to_string(List(A, "calls").size()) + "</td><td>" + std::to_string(Failed) +
            "</td></tr>\n";
  }
  *Out += "</table>\n";
}

void RenderTelemetry(const BootView& View, std::string* Out) {
  if (const Json* Ptdt = PtdtOf(View.Boot)) {
    RenderPtdt(*Ptdt, Out);
  } else {
    *Out += "<p class=\"note\">No PTDT table was installed.</p>\n";
  }
  RenderErrorRecords(List(View.Boot, "hardware-error-records"), Out);
  RenderAdapters(List(View.Boot, "adapters"), Out);
}

} // namespace

DXE_HTML_SECTION(Telemetry, 55, "hardware-error-records", "telemetry", "Boot telemetry",
                 RenderTelemetry);

} // namespace dxe_html
