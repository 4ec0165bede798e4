// Boot keys "firmware-mailbox" and "sensor-hub-message-skip": the platform firmware's mailbox
// the board driver messages the sensor hub through, and the protocol that suppresses the message.
#include "platform/protocols/sensor_hub_settings.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::board::SensorHubSettings;

// Reads the two sensor hub keys into the boot's SensorHubSettings. The mailbox value has three
// forms: false removes the mailbox, true gives one with default settings, and an object adjusts
// single fields. ReadSensorHubKeys returns before it asks Spec.Parts for the settings when neither
// key is present.
void ReadMailbox(const ScenarioNode& N, SensorHubSettings& Settings) {
  if (N.Value.is_boolean() && !N.Bool()) {
    Settings.Mailbox.reset();
    return;
  }
  if (N.Value.is_boolean()) {
    // Replaces a mailbox set up by an earlier reading, so true also resets its fields to the
    // defaults.
    Settings.Mailbox.emplace();
    return;
  }
  N.Object({"mode", "query-status", "send-status", "reply"});
  // Keeps an existing mailbox and creates one only if there is none, so an entry of "boots" can
  // change "reply" alone and retain the mode and statuses read before.
  emu::FirmwareMailboxSettings& M =
      Settings.Mailbox ? *Settings.Mailbox : Settings.Mailbox.emplace();
  if (N.Has("mode")) {
    M.Mode = static_cast<uint32_t>(N.Key("mode").Integer(0xFFFFFFFF));
  }
  if (N.Has("query-status")) {
    M.QueryStatus = N.Key("query-status").Status();
  }
  if (N.Has("send-status")) {
    M.SendStatus = N.Key("send-status").Status();
  }
  if (N.Has("reply")) {
    M.Reply = N.Key("reply").Hex();
  }
}

void ReadSensorHubKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (!N.Has("firmware-mailbox") && !N.Has("sensor-hub-message-skip")) {
    return;
  }
  SensorHubSettings& Settings = Spec.Parts.Get<SensorHubSettings>();
  if (N.Has("firmware-mailbox")) {
    ReadMailbox(N.Key("firmware-mailbox"), Settings);
  }
  if (N.Has("sensor-hub-message-skip")) {
    Settings.SkipProtocol = N.Key("sensor-hub-message-skip").Bool();
  }
}

constexpr const char* kNames[] = {"firmware-mailbox", "sensor-hub-message-skip"};

} // namespace

extern const ScenarioKeys kSensorHubKeys = {kNames, nullptr, ReadSensorHubKeys};

} // namespace dxe_tools
