// "fmp-sample": what FmpSampleDxe recorded of each image its SetImage received, read back from
// its FmpSampleImage#### variables and printed for the test to compare with the payloads it built.
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionFmpSample(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
