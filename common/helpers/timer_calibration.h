// The start-up stall both drivers run unless an earlier phase measured the TSC frequency.
#pragma once

#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_types.h"

// The stall ends once the counter reads this many ticks past its start (about 101.7 us).
inline constexpr UINT32 TIMER_CALIBRATION_TICKS = 364;

// Without the TSC-frequency HOB: stalls with interrupts disabled, restoring them only if they
// were enabled before.
VOID TimerStartupCalibration();
