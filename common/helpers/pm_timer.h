// Busy-waits on the ACPI power-management timer, a 24-bit counter at 3.579545 MHz.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINT16 PM_TIMER_PORT = 0x1808;
inline constexpr UINT32 PM_TIMER_FREQUENCY = 3579545; // ticks per second
inline constexpr UINT32 PM_TIMER_MASK = 0xFFFFFF;     // only the low 24 bits count

// Not every machine has the timer: without one the port reads all ones, a counter that never
// moves. A running counter moves every ~279 ns while one port read takes about a microsecond,
// so it never reads the same value twice in a row, let alone this often. A counter that does is
// taken as stopped and the wait ends, after about half a millisecond of reads.
inline constexpr UINT32 PM_TIMER_STOPPED_READS = 512;

// The fastest port read takes no less than ~35 ns, so a running counter moves at least once in
// this many reads. A wait of n ticks therefore never needs more than (n + 1) times this many
// reads, plus the stopped bound: that many reads end any wait, whatever the counter does
// (stands still, jitters, runs backwards), so no wait can run on.
inline constexpr UINT32 PM_TIMER_MOST_READS_PER_TICK = 8;

// Once a wait has found the counter stopped, later waits look for a move only this many reads
// (one more than a running counter can stand still) before they end too, so that a poll of many
// short stalls costs a few reads per stall, not the stopped bound each time.
inline constexpr UINT32 PM_TIMER_PROBE_READS = PM_TIMER_MOST_READS_PER_TICK + 1;

// TRUE once a wait has ended without the counter reaching its target (it stood still, or the
// wait ran out of reads); the next move of the counter clears it.
extern BOOLEAN mPmTimerStopped;

// Waits until the counter has moved more than Ticks past its first reading (0 waits one tick).
VOID PmTimerWaitTicks(UINT32 Ticks);
// Waits Microseconds, converted to timer ticks; returns Microseconds.
UINTN StallMicroseconds(UINTN Microseconds);
