// What the drivers' fixed hardware registers read on the machine the companion runs on.
#pragma once

#include "common/firmware_services/efi_types.h"

// Prints the registers, read only; When names the moment ("before the drivers", ...).
VOID ProbeFixedRegisters(const CHAR8* When);
// One line per PCI function on bus 0, found through the legacy configuration ports: its ids and
// base address registers, so that what lives at the drivers' fixed addresses can be told.
VOID ProbePciDevices();
// How the machine's own, running PM timer looks to a reader that polls it as the drivers do
// (the longest run of equal readings, the cost of one reading), and what the drivers'
// stopped-counter bound costs on their own port.
VOID ProbeTimerReads();
