// "mtrr before" and "mtrr after": every processor's MTRRs printed on the console around the
// ready-to-boot signal, for the four-processor run to compare.
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionMtrr(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
