// The sensor hub's road and the S3 boot script: the messages the firmware mailbox carried, byte
// for byte, and the writes recorded for resume.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Draws two independent parts: the mailbox with its messages, then the S3 boot script, which is
// read from the boot itself and not from the sensor-hub object. A board without a mailbox
// therefore still shows its script entries. The mailbox counts as present, and the skip protocol
// as installed, only when the member is a JSON true.
void RenderSensorHub(const BootView& View, std::string* Out) {
  const Json& Hub = Member(View.Boot, "sensor-hub");
  // The section needs only the key to be present, so this branch handles a value that is not an
  // object, such as null.
  if (!Hub.is_object()) {
    *Out += "<p class=\"note\">No firmware mailbox on this board.</p>\n";
  } else {
    const Json& Messages = List(Hub, "messages");
    *Out += "<p class=\"note\">Mailbox " +
            std::string(Member(Hub, "mailbox") == true ? "present" : "absent") +
            (Member(Hub, "skip-protocol") == true ? ", message skip protocol installed" : "") +
            "; " + std::to_string(Messages.size()) + " messages.</p>\n";
    if (!Messages.empty()) {
      *Out += "<table>" + TableHead({"Device", "Host", "Client", "Bytes", "Status", "By"});
      for (const auto& M : Messages) {
        *Out += "<tr><td>" + EscapedField(M, "device-index") + "</td><td>" +
                EscapedField(M, "host-address") + "</td><td>" + EscapedField(M, "client-address") +
                "</td><td class=\"mono\">" + EscapedField(M, "bytes") + "</td>" +
                StatusCell(Field(M, "status")) + "<td>" + Escape(ByText(Member(M, "by"))) +
                "</td></tr>\n";
      }
      *Out += "</table>\n";
    }
  }
  const Json& Script = List(View.Boot, "s3-boot-script");
  *Out += "<h4>S3 boot script</h4>\n";
  // The heading is already written, so an empty script is stated openly under it.
  if (Script.empty()) {
    *Out += "<p class=\"note\">No entries.</p>\n";
    return;
  }
  *Out += "<table>" + TableHead({"Opcode", "Width", "Address", "Values", "Status", "By"});
  for (const auto& E : Script) {
    // String values are joined with one space between them: 0x01 and 0x02 become 0x01 0x02. The
    // joined text is escaped once, in the cell.
    std::string Values;
    for (const auto& V : List(E, "values")) {
      Values += (Values.empty() ? "" : " ") + (V.is_string() ? V.get<std::string>() : "");
    }
    *Out += "<tr><td>" + EscapedField(E, "opcode") + "</td><td>" + EscapedField(E, "width-bits") +
            "</td><td class=\"mono\">" + EscapedField(E, "address") + "</td><td class=\"mono\">" +
            Escape(Values) + "</td>" + StatusCell(Field(E, "status")) + "<td>" +
            Escape(ByText(Member(E, "by"))) + "</td></tr>\n";
  }
  *Out += "</table>\n";
}

} // namespace

// The script has no section of its own, so a boot without the sensor-hub key does not show it.
DXE_HTML_SECTION(SensorHub, 70, "sensor-hub", "sensor-hub", "Sensor hub and S3 boot script",
                 RenderSensorHub);

} // namespace dxe_html
