// Settings and observations of the sensor hub's road: the platform firmware's mailbox and the
// protocol that suppresses the board driver's message. The suppressing HOB is an ordinary GUID
// HOB of the scenario.
#pragma once

#include <optional>
#include <vector>

#include "platform/protocols/firmware_mailbox.h"

namespace emu::board {

struct SensorHubSettings {
  std::optional<FirmwareMailboxSettings> Mailbox; // none: no mailbox protocol
  bool SkipProtocol = false;                      // install the message skip protocol
};

struct SensorHubObservations {
  bool MailboxPresent = false;
  size_t ModeQueries = 0;
  std::vector<MailboxMessage> Messages;
  bool SkipProtocol = false;
};

} // namespace emu::board
