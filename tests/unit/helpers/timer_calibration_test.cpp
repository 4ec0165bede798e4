// The start-up stall: skipped with the TSC-frequency HOB, otherwise 364 ticks with interrupts
// disabled, and interrupts enabled afterwards only if they were before.
#include <gtest/gtest.h>

#include "common/firmware_services/efi_hob.h"
#include "common/helpers/pm_timer.h"
#include "common/helpers/timer_calibration.h"
#include "tests/support/documented_guids.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

// Runs the start-up stall against a simulated timer and checks the counts the fake keeps of timer
// reads and interrupt calls. The first test crosses interrupts on or off with a running or stopped
// timer, on a fresh fake each time; the second installs the HOB that makes the stall unnecessary.
TEST(TimerStartupCalibration, StallsWithInterruptsOffAndRestoresOnlyWhatWasOn) {
  struct {
    bool InterruptsOn;
    bool Stopped;
  } Cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (auto& Case : Cases) {
    fake::Firmware Firmware;
    Firmware.Hardware.InterruptsEnabled = Case.InterruptsOn;
    Firmware.Hardware.Stopped = Case.Stopped;
    // 256 ticks reach 0x1000000, where a 24-bit counter wraps, so the 364-tick stall has to
    // measure across it.
    Firmware.Hardware.Ticks = 0xFFFF00; // wraps during the stall
    TimerStartupCalibration();
    SCOPED_TRACE(testing::Message()
                 << "interrupts " << Case.InterruptsOn << ", stopped " << Case.Stopped);
    EXPECT_GT(Firmware.Hardware.TimerReads, 0u);
    EXPECT_EQ(Firmware.Hardware.ReadsWithInterruptsOn, 0u);
    EXPECT_EQ(Firmware.Hardware.InterruptsEnabled, Case.InterruptsOn);
    EXPECT_EQ(Firmware.Hardware.EnableCalls, Case.InterruptsOn ? 1 : 0);
    if (Case.Stopped) {
      EXPECT_LE(Firmware.Hardware.TimerReads, PM_TIMER_STOPPED_READS);
    } else {
      // The fake's counter stands one past the value it last returned, hence the minus one.
      EXPECT_EQ(Firmware.Hardware.Ticks - 1, 0xFFFF00u + 364) << "the last reading is s + 364";
    }
  }
}

TEST(TimerStartupCalibration, IsSkippedWhenTheTscFrequencyIsKnown) {
  fake::Firmware Firmware;
  fake::HobList Hobs;
  // The HOB holds a zero frequency, so its presence alone decides the skip.
  Firmware.InstallConfigurationTable(
      EFI_HOB_LIST_GUID, Hobs.Guid(documented::TscFrequencyHob, {0, 0, 0, 0, 0, 0, 0, 0}).Finish());
  TimerStartupCalibration();
  EXPECT_EQ(Firmware.Hardware.TimerReads, 0u);
  EXPECT_EQ(Firmware.Hardware.DisableCalls, 0);
  EXPECT_TRUE(Firmware.Hardware.InterruptsEnabled);
}

} // namespace
