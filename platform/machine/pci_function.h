// One PCI function behind the configuration window: its 4 KiB configuration space, and the hooks
// a device model overrides for registers with behaviour (BAR sizing, write-one-to-clear bits).
#pragma once

#include <array>
#include <cstdint>

namespace emu {

class PciFunction {
public:
  virtual ~PciFunction() = default;

  // Offset is within the function's 4 KiB space; Width is 1, 2, 4 or 8 and the access does not
  // cross the end of the space. The default keeps the bytes as written.
  virtual uint64_t ConfigRead(uint16_t Offset, uint8_t Width);
  virtual void ConfigWrite(uint16_t Offset, uint8_t Width, uint64_t Value);

  // Presets for a model's constructor: the space as the device comes out of reset.
  void Set8(uint16_t Offset, uint8_t Value) { mSpace[Offset] = Value; }
  void Set16(uint16_t Offset, uint16_t Value);
  void Set32(uint16_t Offset, uint32_t Value);
  uint32_t Get32(uint16_t Offset) const;

protected:
  std::array<uint8_t, 4096> mSpace{};
};

} // namespace emu
