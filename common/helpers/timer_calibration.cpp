// Start-up stall on the PM timer with interrupts disabled.
#include "common/helpers/timer_calibration.h"

#include "common/hardware/hardware.h"
#include "common/helpers/guid_hob.h"
#include "common/helpers/pm_timer.h"

VOID TimerStartupCalibration() {
  if (FindGuidHob(&gTscFrequencyHobGuid) != nullptr) {
    return;
  }
  BOOLEAN InterruptsWereEnabled = (AsmReadEflags() & EFLAGS_IF) != 0;
  DisableInterrupts();
  // A wait of n ticks ends when the counter reads n + 1 past its start.
  PmTimerWaitTicks(TIMER_CALIBRATION_TICKS - 1);
  if (InterruptsWereEnabled) {
    EnableInterrupts();
  }
}
