// PM-timer waits on an emulated counter: tick counts, wrap-around, the split into passes, the
// microsecond conversion, and the bound on a counter that does not move.
#include <gtest/gtest.h>

#include "common/helpers/pm_timer.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

struct WaitCase {
  const char* Name;
  uint32_t Start;
  uint32_t Ticks;
  uint64_t TicksPerRead;
  uint64_t MinElapsed; // ticks between the first and the last reading
  uint64_t MaxElapsed;
};

// One tick per read makes the elapsed count exact: a pass of d ticks ends at d + 1, and each
// further pass starts one read later.
const WaitCase kWaits[] = {
    {"ZeroTicksWaitsOneTick", 100, 0, 1, 1, 1},
    {"OnePass", 100, 1000, 1, 1001, 1001},
    {"WrapsAt2To24", 0xFFFFF0, 0x20, 1, 0x21, 0x21},
    {"LargestSinglePass", 0, 0x3FFFFF, 1, 0x400000, 0x400000},
    {"TwoPassesAt0x400000", 0, 0x400000, 1, 0x400003, 0x400003},
    // A single pass could not tell 2^23 ticks ahead from behind; the split must carry it.
    {"BeyondHalfTheCounter", 0xABCDEF, 0x800000, 0x1000, 0x800001, 0x800000 + 6 * 0x1000},
    {"LongestWait", 0x123456, 0xFFFFFFFF, 0x1000, 0x100000000ULL,
     0xFFFFFFFFULL + 2 * 1025 * 0x1000},
};

class PmTimerWait : public testing::TestWithParam<WaitCase> {};

TEST_P(PmTimerWait, EndsOnceTheCounterHasPassedTheTarget) {
  const WaitCase& Case = GetParam();
  fake::Machine Machine;
  Machine.Ticks = Case.Start;
  Machine.TicksPerRead = Case.TicksPerRead;
  PmTimerWaitTicks(Case.Ticks);
  uint64_t Elapsed = Machine.Ticks - Case.TicksPerRead - Case.Start;
  EXPECT_GE(Elapsed, Case.MinElapsed);
  EXPECT_LE(Elapsed, Case.MaxElapsed);
  EXPECT_EQ(Machine.Pauses, Machine.TimerReads - 1 - Case.Ticks / 0x400000)
      << "one pause between every two reads of a pass";
}

INSTANTIATE_TEST_SUITE_P(Ticks, PmTimerWait, testing::ValuesIn(kWaits),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(StallMicroseconds, ConvertsAtTheTimerFrequencyAndReturnsItsArgument) {
  const std::pair<UINTN, uint64_t> Cases[] = {{0, 0}, {10, 35}, {1000, 3579}, {1000000, 3579545}};
  for (auto [Microseconds, Ticks] : Cases) {
    fake::Machine Machine;
    EXPECT_EQ(StallMicroseconds(Microseconds), Microseconds);
    EXPECT_EQ(Machine.Ticks - 1, Ticks + 1) << Microseconds << " us";
  }
}

TEST(PmTimerStopped, AWaitEndsWithinTheBound) {
  struct {
    const char* Name;
    bool Stopped;
    uint32_t Value;
  } Cases[] = {{"AllOnes", true, 0}, {"StuckWithChangingUpperBits", false, 0x345678}};
  for (auto& Case : Cases) {
    fake::Machine Machine;
    Machine.Stopped = Case.Stopped;
    Machine.Ticks = Case.Value;
    Machine.TicksPerRead = 0;
    PmTimerWaitTicks(0xFFFFFFFF);
    EXPECT_LE(Machine.TimerReads, PM_TIMER_STOPPED_READS) << Case.Name;
    Machine.TimerReads = 0;
    EXPECT_EQ(StallMicroseconds(1000000), 1000000u);
    EXPECT_LE(Machine.TimerReads, PM_TIMER_STOPPED_READS) << Case.Name;
  }
}

// A counter that moves at least once in the reads the fastest port allows is always waited out;
// one that moves more slowly, or runs backwards, is cut off within the wait's bound on reads.
TEST(PmTimerStopped, EveryWaitEndsWithinItsBoundOnReads) {
  const struct {
    const char* Name;
    uint64_t ReadsPerTick;
    bool Backwards;
    bool WaitedOut;
  } Cases[] = {
      {"AsSlowAsAFastPortAllows", PM_TIMER_MOST_READS_PER_TICK, false, true},
      {"SlowerThanAnyRunningTimer", PM_TIMER_STOPPED_READS - 1, false, false},
      {"RunsBackwards", 1, true, false},
  };
  for (const auto& Case : Cases) {
    mPmTimerStopped = FALSE;
    fake::Machine Machine;
    Machine.Ticks = 0x800000;
    Machine.ReadsPerTick = Case.ReadsPerTick;
    Machine.TicksPerRead = Case.Backwards ? static_cast<uint64_t>(-1) : 1;
    const uint32_t Ticks = 1000;
    PmTimerWaitTicks(Ticks);
    EXPECT_LE(Machine.TimerReads,
              (Ticks + 1) * PM_TIMER_MOST_READS_PER_TICK + PM_TIMER_STOPPED_READS)
        << Case.Name;
    EXPECT_EQ(mPmTimerStopped, !Case.WaitedOut) << Case.Name;
    if (Case.WaitedOut) {
      EXPECT_GT(Machine.Ticks - 0x800000, Ticks) << Case.Name;
    }
  }
}

// Once found stopped, the counter costs each later wait only a short look; the first move makes
// waits whole again.
TEST(PmTimerStopped, LaterWaitsOnAStoppedCounterOnlyLookForAMove) {
  mPmTimerStopped = FALSE;
  fake::Machine Machine;
  Machine.Stopped = true;
  StallMicroseconds(10);
  EXPECT_TRUE(mPmTimerStopped);
  for (int Stall = 0; Stall < 100; ++Stall) {
    Machine.TimerReads = 0;
    StallMicroseconds(10);
    EXPECT_EQ(Machine.TimerReads, PM_TIMER_PROBE_READS);
  }
  Machine.Stopped = false;
  Machine.Ticks = 0;
  Machine.ReadsPerTick = PM_TIMER_MOST_READS_PER_TICK;
  PmTimerWaitTicks(100);
  EXPECT_GT(Machine.Ticks, 100u) << "a counter that runs again is waited out";
  EXPECT_FALSE(mPmTimerStopped);
}

} // namespace
