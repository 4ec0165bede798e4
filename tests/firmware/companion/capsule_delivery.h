// The delivering boot of the capsule road, after the drivers have loaded: a progress display of
// the companion's, then DriversConnectedProtocol, whose capsule pass must end in a cold reset.
#pragma once

#include "tests/firmware/companion/companion_command.h"

// Returns only when the pass did not reset the machine: that is a failure, counted and summed up.
EFI_STATUS CompanionCapsuleDeliver(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
