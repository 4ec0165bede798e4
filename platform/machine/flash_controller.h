// The SPI flash controller at bus 0, device 31, function 5: a memory BAR (bits 31:12) whose
// register block holds the LAN region register at 0x60 (0x00007FFF: no LAN region).
#pragma once

#include <cstdint>

#include "platform/machine/device.h"
#include "platform/machine/pci_function.h"

namespace emu {

struct FlashSettings {
  uint32_t VendorDevice = 0x51A48086;
  uint32_t MemoryBase = 0xFE010000;
  uint32_t LanRegion = 0x00010003; // limit and base of the region, in 4 KiB units
};

class FlashRegisters : public MmioDevice {
public:
  explicit FlashRegisters(uint32_t LanRegion) : mLanRegion(LanRegion) {}
  uint64_t Read(uint64_t Offset, uint8_t Width) override {
    return Offset >= 0x60 && Offset < 0x64 ? (mLanRegion >> (8 * (Offset - 0x60))) & AllOnes(Width)
                                           : 0;
  }
  void Write(uint64_t, uint8_t, uint64_t) override {} // the region registers are locked

private:
  uint32_t mLanRegion;
};

class FlashFunction : public PciFunction {
public:
  explicit FlashFunction(const FlashSettings& Settings) {
    Set32(0x00, Settings.VendorDevice);
    Set8(0x0A, 0x80); // other memory controller
    Set8(0x0B, 0x0C);
    Set16(0x04, 0x0006);
    Set32(0x10, Settings.MemoryBase);
  }
};

} // namespace emu
