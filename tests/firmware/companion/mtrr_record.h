// "mtrr base|before|after": the boot processor's MTRRs before the drivers load, and every
// processor's around the ready-to-boot signal, printed for the four-processor run to compare.
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionMtrr(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
