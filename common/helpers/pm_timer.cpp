// PM-timer waits. All comparisons are made modulo 2^24, so the counter may wrap during a wait.
// Every wait is bounded in reads by its length, and a counter found stopped costs later waits
// only a short look, so a poll of stalls on a dead timer ends in about its nominal time.
#include "common/helpers/pm_timer.h"

#include "common/hardware/hardware.h"

// A pass never waits 2^23 ticks or more, so bit 23 of (target - reading) tells the sides apart.
static constexpr UINT32 PM_TIMER_PASS_SHIFT = 22;
static constexpr UINT32 PM_TIMER_PASS_TICKS = 1u << PM_TIMER_PASS_SHIFT;
static constexpr UINT32 PM_TIMER_PAST_BIT = 1u << 23;

static UINT32 PmTimerRead() {
  return IoRead32(PM_TIMER_PORT) & PM_TIMER_MASK;
}

BOOLEAN mPmTimerStopped = FALSE;

// One pass: spins until the counter has passed Delay ticks beyond its first reading. FALSE, and
// the counter remembered as stopped, when it stood still too long or the pass ran out of reads.
static BOOLEAN PmTimerPass(UINT32 Delay) {
  const UINT64 MostReads =
      (UINT64{Delay} + 1) * PM_TIMER_MOST_READS_PER_TICK + PM_TIMER_STOPPED_READS;
  UINT32 StillReads = mPmTimerStopped ? PM_TIMER_PROBE_READS : PM_TIMER_STOPPED_READS;
  UINT32 Last = PmTimerRead();
  UINT32 Target = Last + Delay;
  UINT32 SameReads = 1;
  for (UINT64 Reads = 1;; Reads++) {
    if (Reads >= MostReads) {
      mPmTimerStopped = TRUE;
      return FALSE;
    }
    CpuPause();
    UINT32 Now = PmTimerRead();
    if (((Target - Now) & PM_TIMER_PAST_BIT) != 0) {
      mPmTimerStopped = FALSE;
      return TRUE;
    }
    if (Now != Last) {
      Last = Now;
      SameReads = 1;
      mPmTimerStopped = FALSE;
      StillReads = PM_TIMER_STOPPED_READS;
    } else if (++SameReads >= StillReads) {
      mPmTimerStopped = TRUE;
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
