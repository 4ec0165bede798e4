// PM-timer waits. All comparisons are made modulo 2^24, so the counter may wrap during a wait.
#include "common/helpers/pm_timer.h"

#include "common/hardware/hardware.h"

// A pass never waits 2^23 ticks or more, so bit 23 of (target - reading) tells the sides apart.
static constexpr UINT32 PM_TIMER_PASS_SHIFT = 22;
static constexpr UINT32 PM_TIMER_PASS_TICKS = 1u << PM_TIMER_PASS_SHIFT;
static constexpr UINT32 PM_TIMER_PAST_BIT = 1u << 23;

static UINT32 PmTimerRead() {
  return IoRead32(PM_TIMER_PORT) & PM_TIMER_MASK;
}

// One pass: spins until the counter has passed Delay ticks beyond its first reading.
// FALSE when the counter turned out to be stopped.
static BOOLEAN PmTimerPass(UINT32 Delay) {
  UINT32 Last = PmTimerRead();
  UINT32 Target = Last + Delay;
  UINT32 SameReads = 1;
  for (;;) {
    CpuPause();
    UINT32 Now = PmTimerRead();
    if (((Target - Now) & PM_TIMER_PAST_BIT) != 0) {
      return TRUE;
    }
    if (Now != Last) {
      Last = Now;
      SameReads = 1;
    } else if (++SameReads >= PM_TIMER_STOPPED_READS) {
      return FALSE;
    }
  }
}

VOID PmTimerWaitTicks(UINT32 Ticks) {
  UINT32 Passes = Ticks >> PM_TIMER_PASS_SHIFT;
  UINT32 Delay = Ticks & (PM_TIMER_PASS_TICKS - 1);
  for (UINT32 Pass = 0; Pass <= Passes; Pass++) {
    if (!PmTimerPass(Delay)) {
      return; // a stopped counter ends the whole wait, not only this pass
    }
    Delay = PM_TIMER_PASS_TICKS;
  }
}

UINTN StallMicroseconds(UINTN Microseconds) {
  UINT64 Ticks = static_cast<UINT64>(Microseconds) * PM_TIMER_FREQUENCY / 1000000;
  PmTimerWaitTicks(static_cast<UINT32>(Ticks));
  return Microseconds;
}
