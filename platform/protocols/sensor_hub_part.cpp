// The sensor-hub part: installs the firmware mailbox and the message skip protocol a scenario
// asks for before the drivers load, and collects the messages the mailbox carried.
#include <optional>

#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/protocols/firmware_environment.h"
#include "platform/protocols/sensor_hub_settings.h"
#include "platform/protocols/sensor_hub_skip.h"

namespace emu::board {
namespace {

class SensorHubPart : public BoardPart {
public:
  explicit SensorHubPart(const SensorHubSettings& Settings) : mSettings(Settings) {}

  void Attach(Firmware& Core) override {
    if (mSettings.Mailbox) {
      mMailbox.emplace(EnvironmentOf(Core), *mSettings.Mailbox);
      InstallOnNewHandle(Core, FirmwareMailboxProtocol, mMailbox->Interface());
    }
    if (mSettings.SkipProtocol) {
      mSkip.Install(Core);
    }
  }

  void Collect(BootResult& Result) const override {
    auto& Seen = Result.Parts.Get<SensorHubObservations>();
    Seen.SkipProtocol = mSettings.SkipProtocol;
    if (mMailbox) {
      Seen.MailboxPresent = true;
      Seen.ModeQueries = mMailbox->ModeQueries();
      Seen.Messages = mMailbox->Messages();
    }
  }

private:
  SensorHubSettings mSettings;
  std::optional<FirmwareMailbox> mMailbox;
  SensorHubMessageSkip mSkip;
};

} // namespace

std::unique_ptr<BoardPart> MakeSensorHubPart(BoardContext& Board) {
  const SensorHubSettings* Settings = Board.Spec.Parts.Find<SensorHubSettings>();
  if (Settings == nullptr) {
    return nullptr;
  }
  return std::make_unique<SensorHubPart>(*Settings);
}

} // namespace emu::board
