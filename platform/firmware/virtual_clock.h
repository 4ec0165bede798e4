// Virtual time of one boot, in nanoseconds. Busy-waits finish at once in real time and are
// accounted here; the emulated machine's timers read it.
#pragma once

#include <cstdint>

namespace emu {

class VirtualClock {
public:
  uint64_t Nanoseconds() const { return mNow; }
  uint64_t Microseconds() const { return mNow / 1000; }
  void Advance(uint64_t Nanoseconds) { mNow += Nanoseconds; }
  void AdvanceMicroseconds(uint64_t Microseconds) { mNow += Microseconds * 1000; }

private:
  uint64_t mNow = 0;
};

} // namespace emu
