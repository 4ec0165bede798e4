// The PCI configuration window: offset = bus << 20 | device << 15 | function << 12 | register.
#include "platform/machine/pci_config_window.h"

namespace emu {

// Routes each access in the window to a function model the window owns. Read and Write both call
// Decode, which splits the offset and looks the model up here, so a null pointer stands for an
// access no model takes.
PciFunction* PciConfigWindow::FunctionAt(PciAddress At) const {
  auto Found = mFunctions.find(At);
  return Found == mFunctions.end() ? nullptr : Found->second.get();
}

PciFunction* PciConfigWindow::Decode(uint64_t Offset, uint8_t Width, uint16_t* Register) const {
  const PciAddress At{static_cast<uint8_t>((Offset >> 20) & 0xFF),
                      static_cast<uint8_t>((Offset >> 15) & 0x1F),
                      static_cast<uint8_t>((Offset >> 12) & 0x7)};
  *Register = static_cast<uint16_t>(Offset & 0xFFF);
  // The last byte must stay in the 4 KiB space: register 0xFFE with width 4 gives 0x1002 and is
  // refused.
  if (*Register + Width > 0x1000) {
    return nullptr;
  }
  return FunctionAt(At);
}

uint64_t PciConfigWindow::Read(uint64_t Offset, uint8_t Width) {
  uint16_t Register = 0;
  if (PciFunction* Function = Decode(Offset, Width, &Register)) {
    return Function->ConfigRead(Register, Width);
  }
  return mUnclaimedReadsZero ? 0 : AllOnes(Width);
}

void PciConfigWindow::Write(uint64_t Offset, uint8_t Width, uint64_t Value) {
  uint16_t Register = 0;
  if (PciFunction* Function = Decode(Offset, Width, &Register)) {
    Function->ConfigWrite(Register, Width, Value);
  }
}

} // namespace emu
