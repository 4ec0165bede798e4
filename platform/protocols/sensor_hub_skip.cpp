// Installing the sensor-hub message skip protocol.
#include "platform/protocols/sensor_hub_skip.h"

#include "common/firmware_services/board_guids.h"
#include "platform/protocols/firmware_environment.h"

namespace emu {

EFI_STATUS SensorHubMessageSkip::Install(Firmware& Boot) {
  return InstallOnNewHandle(Boot, SensorHubMessageSkipProtocol, &mInterface);
}

} // namespace emu
