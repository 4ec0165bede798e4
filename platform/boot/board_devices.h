// The board's devices on the PCH: the Ethernet controller and its PHY, the flash controller,
// the PMC, and the platform NVS area. Settings come from the scenario; observations go to the
// report.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine/ethernet.h"
#include "platform/machine/flash_controller.h"
#include "platform/machine/pmc.h"

namespace emu::board {

// What a boot's board carries; an absent device has no model (its function reads unclaimed).
struct BoardDeviceSet {
  std::optional<EthernetSettings> Ethernet;
  std::optional<FlashSettings> Flash;
  std::optional<PmcSettings> Pmc;
  bool PlatformNvsArea = false; // the platform's ACPI NVS area protocol
};

struct BoardDeviceObservations {
  std::optional<EthernetObservations> Ethernet;
  std::vector<PmcCommand> PmcCommands;
  std::optional<uint32_t> PmcDataBlockAddress; // the u32 at NVS offset 0xA1B, when the area exists
};

} // namespace emu::board
