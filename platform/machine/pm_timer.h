// The ACPI power-management timer: a free-running 24-bit counter at 3,579,545 Hz of virtual
// time, read as 32 bits with the upper 8 bits zero. A stopped timer reads all ones, as the
// timer of some stock virtual machines does; a stuck one keeps reading its start count, as a
// timer whose clock is gated does. Every read is counted for the report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/device.h"

namespace emu {

class Machine;

inline constexpr uint64_t kPmTimerHz = 3'579'545;
inline constexpr uint32_t kPmTimerMask = 0xFFFFFF;

struct PmTimerOptions {
  bool Stopped = false;
  uint32_t StartCount = 0; // the count at virtual time 0
  bool Stuck = false;      // reads StartCount for ever
};

// What the report shows of the timer: how it behaved and how often the drivers read it.
struct PmTimerObservations {
  std::string Mode; // "running", "stopped", "stuck"
  uint64_t Reads = 0;
};

class PmTimer : public PortDevice {
public:
  PmTimer(Machine& Owner, PmTimerOptions Options = {}) : mOwner(Owner), mOptions(Options) {}

  // The count at a virtual time, without the cost of a port read.
  uint32_t CountAt(uint64_t Nanoseconds) const;

  uint64_t Read(uint16_t Offset, uint8_t Width) override;
  PmTimerObservations Observations() const;
  void Write(uint16_t, uint8_t, uint64_t) override {} // read-only register

private:
  Machine& mOwner;
  PmTimerOptions mOptions;
  uint64_t mReads = 0;
};

} // namespace emu
