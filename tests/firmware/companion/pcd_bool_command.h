// "pcd-bool <token> <value> ...": the Boolean PCD answers PcdOverrideDxe will give, written
// before it loads.
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionPcdBool(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
