// Report section: the sensor hub's road, the messages the platform firmware's mailbox carried
// (device, addresses, bytes) and whether the message skip protocol was installed.
#include "platform/protocols/sensor_hub_settings.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Turns the boot's sensor hub observations into the report's "sensor-hub" JSON entry, then prints
// that entry as text. Build alone sees the boot result, while Print works from the JSON, so the
// keys and value types written by the first must match what the second reads. A boot with no
// observations gets a null entry, for which Print writes nothing.
void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::SensorHubObservations>();
  if (Seen == nullptr) {
    // The key is written even with nothing to report, because Print looks it up with operator[] on
    // a const Json, which needs the key to exist.
    Out["sensor-hub"] = nullptr;
    return;
  }
  Json Messages = Json::array();
  for (const emu::MailboxMessage& M : Seen->Messages) {
    // The length comes from the message's own field and not from the byte count, so the two can be
    // compared in the report.
    Messages.push_back({{"device-index", M.DeviceIndex},
                        {"host-address", Hex(M.HostAddress, 2)},
                        {"client-address", Hex(M.ClientAddress, 2)},
                        {"length", M.Length},
                        {"reply-room", M.ReplyRoom},
                        {"bytes", HexBytes(M.Bytes, SIZE_MAX, " ")},
                        {"status", StatusText(M.Status)},
                        {"by", OriginJson(M.Origin)}});
  }
  Out["sensor-hub"] = {{"mailbox", Seen->MailboxPresent},
                       {"mode-queries", Seen->ModeQueries},
                       {"skip-protocol", Seen->SkipProtocol},
                       {"messages", Messages}};
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& Hub = Boot["sensor-hub"];
  if (Hub.is_null()) {
    return;
  }
  // With a mailbox, no skip protocol, 3 queries and 2 messages this gives "mailbox present, 3 mode
  // queries, 2 messages".
  Out << "  Sensor hub: mailbox " << (Hub["mailbox"].get<bool>() ? "present" : "absent")
      << (Hub["skip-protocol"].get<bool>() ? ", message skip protocol installed" : "") << ", "
      << Hub["mode-queries"].get<uint64_t>() << " mode queries, " << Hub["messages"].size()
      << " messages\n";
  for (const Json& M : Hub["messages"]) {
    Out << "    device " << M["device-index"].get<uint64_t>() << " host "
        << M["host-address"].get<std::string>() << " client "
        << M["client-address"].get<std::string>() << ", " << M["length"].get<uint64_t>()
        << " bytes (reply room " << M["reply-room"].get<uint64_t>()
        << "): " << M["status"].get<std::string>() << ", by " << ByText(M["by"]) << "\n      "
        << M["bytes"].get<std::string>() << "\n";
  }
}

} // namespace

// A const at namespace scope has internal linkage by default; extern lets other source files link
// to it.
extern const ReportSection kSensorHubSection = {Build, Print};

} // namespace dxe_tools
