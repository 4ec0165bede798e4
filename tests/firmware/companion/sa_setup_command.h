// "sa-setup <offset> <value>": a "SaSetup" variable with one byte set, written before the
// drivers load.
#pragma once

#include "tests/firmware/companion/companion_command.h"

EFI_STATUS CompanionSaSetup(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
