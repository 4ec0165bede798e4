// The memory-mapped PCI configuration window (one 4 KiB space per bus/device/function) with the
// function models the board has. An unclaimed function reads all ones, as on most chipsets, or
// all zeros where the scenario says the window behaves so; writes to it are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/machine/device.h"
#include "platform/machine/pci_function.h"

namespace emu {

struct PciAddress {
  uint8_t Bus = 0;
  uint8_t Device = 0;   // 0 to 31
  uint8_t Function = 0; // 0 to 7
  auto operator<=>(const PciAddress&) const = default;
};

class PciConfigWindow : public MmioDevice {
public:
  explicit PciConfigWindow(bool UnclaimedReadsZero = false)
      : mUnclaimedReadsZero(UnclaimedReadsZero) {}

  // The window owns the model; a second model at the same address replaces the first.
  template <class T, class... Args>
  T& AddFunction(PciAddress At, Args&&... Arguments) {
    auto Model = std::make_unique<T>(std::forward<Args>(Arguments)...);
    T& Reference = *Model;
    mFunctions[At] = std::move(Model);
    return Reference;
  }
  PciFunction* FunctionAt(PciAddress At) const;

  uint64_t Read(uint64_t Offset, uint8_t Width) override;
  void Write(uint64_t Offset, uint8_t Width, uint64_t Value) override;

private:
  // The function an offset into the window falls in, and the offset within its space; null when
  // the access is unclaimed or crosses the end of a function's space.
  PciFunction* Decode(uint64_t Offset, uint8_t Width, uint16_t* Register) const;

  bool mUnclaimedReadsZero;
  std::map<PciAddress, std::unique_ptr<PciFunction>> mFunctions;
};

} // namespace emu
