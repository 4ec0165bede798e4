// The two kinds of device the machine dispatches to: port-I/O devices and memory-mapped devices.
// Offsets are relative to the start of the range the device was attached at.
#pragma once

#include <cstdint>

namespace emu {

class PortDevice {
public:
  virtual ~PortDevice() = default;
  virtual uint64_t Read(uint16_t Offset, uint8_t Width) = 0;
  virtual void Write(uint16_t Offset, uint8_t Width, uint64_t Value) = 0;
};

class MmioDevice {
public:
  virtual ~MmioDevice() = default;
  virtual uint64_t Read(uint64_t Offset, uint8_t Width) = 0;
  virtual void Write(uint64_t Offset, uint8_t Width, uint64_t Value) = 0;
};

// All ones of an access width: what an unclaimed or stopped register reads.
constexpr uint64_t AllOnes(uint8_t Width) {
  return Width >= 8 ? ~0ULL : (1ULL << (Width * 8)) - 1;
}

} // namespace emu
