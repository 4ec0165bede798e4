// The protocol a platform component installs to keep the board driver from messaging the sensor
// hub: only its presence means anything, so the interface is a placeholder.
#pragma once

#include <cstdint>

#include "platform/firmware/firmware.h"

namespace emu {

class SensorHubMessageSkip {
public:
  // Installs the protocol on a new handle.
  EFI_STATUS Install(Firmware& Boot);

private:
  uint64_t mInterface = 0;
};

} // namespace emu
