// The ACPI power-management timer: a free-running 24-bit counter at 3,579,545 Hz of virtual
// time, read as 32 bits with the upper 8 bits zero. A stopped timer reads all ones, as the
// timer of some stock virtual machines does.
#pragma once

#include <cstdint>

#include "platform/machine/device.h"

namespace emu {

class Machine;

inline constexpr uint64_t kPmTimerHz = 3'579'545;
inline constexpr uint32_t kPmTimerMask = 0xFFFFFF;

struct PmTimerOptions {
  bool Stopped = false;
  uint32_t StartCount = 0; // the count at virtual time 0
};

class PmTimer : public PortDevice {
public:
  PmTimer(Machine& Owner, PmTimerOptions Options = {}) : mOwner(Owner), mOptions(Options) {}

  // The count at a virtual time, without the cost of a port read.
  uint32_t CountAt(uint64_t Nanoseconds) const;

  uint64_t Read(uint16_t Offset, uint8_t Width) override;
  void Write(uint16_t, uint8_t, uint64_t) override {} // read-only register

private:
  Machine& mOwner;
  PmTimerOptions mOptions;
};

} // namespace emu
