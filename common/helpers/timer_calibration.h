// The start-up stall both drivers run unless an earlier phase measured the TSC frequency.
#pragma once

#include "common/firmware_services/efi_types.h"

// Name of the HOB that carries the measured time-stamp-counter frequency.
inline constexpr EFI_GUID gTscFrequencyHobGuid = {
    0x3FCA54F6, 0xE1A2, 0x4B20, {0xBE, 0x76, 0x92, 0x6B, 0x4B, 0x48, 0xBF, 0xAA}};

// The stall ends once the counter reads this many ticks past its start (about 101.7 us).
inline constexpr UINT32 TIMER_CALIBRATION_TICKS = 364;

// Without the TSC-frequency HOB: stalls with interrupts disabled, restoring them only if they
// were enabled before.
VOID TimerStartupCalibration();
