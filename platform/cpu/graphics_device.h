// The graphics device at PCI 0:2.0 (IDs, the 64-bit aperture BAR at 0x18, the aperture size
// field at 0x60 bits 20:16) and the host bridge at 0:0.0 with its top of upper usable memory.
#pragma once

#include <cstdint>

#include "platform/cpu/processor_board.h"
#include "platform/machine/pci_function.h"

namespace emu {

class GraphicsDevice : public PciFunction {
public:
  explicit GraphicsDevice(const board::GraphicsSettings& Settings);
};

class HostBridge : public PciFunction {
public:
  explicit HostBridge(uint64_t Touud);
};

} // namespace emu
