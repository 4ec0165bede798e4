// The ACPI power-management timer on virtual time.
#include "platform/machine/pm_timer.h"

#include "platform/machine/machine.h"

namespace emu {

uint32_t PmTimer::CountAt(uint64_t Nanoseconds) const {
  // The 128-bit product keeps long runs exact: in 64 bits it would overflow after about 86 virtual
  // minutes. A time of 1,000,000 ns gives 3579 ticks, the fraction dropped.
  auto Ticks = static_cast<unsigned __int128>(Nanoseconds) * kPmTimerHz / 1'000'000'000;
  return static_cast<uint32_t>((Ticks + mOptions.StartCount) & kPmTimerMask);
}

uint64_t PmTimer::Read(uint16_t Offset, uint8_t Width) {
  mReads++;
  // Stopped wins over Stuck when both are set, here and in Observations.
  uint64_t Value = mOptions.Stopped ? 0xFFFFFFFFULL
                   : mOptions.Stuck ? CountAt(0)
                                    : CountAt(mOwner.Clock().Nanoseconds());
  return (Value >> (Offset * 8)) & AllOnes(Width);
}

PmTimerObservations PmTimer::Observations() const {
  return {mOptions.Stopped ? "stopped" : mOptions.Stuck ? "stuck" : "running", mReads};
}

} // namespace emu
