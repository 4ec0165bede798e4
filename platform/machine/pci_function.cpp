// The plain configuration space of a PCI function: bytes kept as written, little-endian.
#include "platform/machine/pci_function.h"

namespace emu {

// Keeps a function's registers as single bytes and builds values from them by shifting, so the
// result does not depend on the host's byte order or alignment. Nothing here checks bounds: Offset
// + Width must not pass 4096.
uint64_t PciFunction::ConfigRead(uint16_t Offset, uint8_t Width) {
  uint64_t Value = 0;
  for (uint8_t Byte = 0; Byte < Width; ++Byte) {
    Value |= uint64_t{mSpace[Offset + Byte]} << (8 * Byte);
  }
  return Value;
}

void PciFunction::ConfigWrite(uint16_t Offset, uint8_t Width, uint64_t Value) {
  for (uint8_t Byte = 0; Byte < Width; ++Byte) {
    mSpace[Offset + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  }
}

void PciFunction::Set16(uint16_t Offset, uint16_t Value) {
  // The qualified name skips a model's override, so a preset stores bytes without setting off
  // write behaviour.
  PciFunction::ConfigWrite(Offset, 2, Value);
}

void PciFunction::Set32(uint16_t Offset, uint32_t Value) {
  PciFunction::ConfigWrite(Offset, 4, Value);
}

uint32_t PciFunction::Get32(uint16_t Offset) const {
  uint32_t Value = 0;
  for (uint8_t Byte = 0; Byte < 4; ++Byte) {
    Value |= uint32_t{mSpace[Offset + Byte]} << (8 * Byte);
  }
  return Value;
}

} // namespace emu
