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

// Waits until the counter has moved more than Ticks past its first reading (0 waits one tick).
VOID PmTimerWaitTicks(UINT32 Ticks);
// Waits Microseconds, converted to timer ticks; returns Microseconds.
UINTN StallMicroseconds(UINTN Microseconds);
