// Checks that the drivers left the machine as a boot needs it: resident, interrupts on, the
// firmware's timer running.
#pragma once

#include "common/firmware_services/efi_types.h"

// Reports whether an image loaded from a file whose name ends in FileName is resident.
VOID CheckImageResident(const CHAR16* FileName, const CHAR8* CheckName);
VOID CheckMachineRuns();
