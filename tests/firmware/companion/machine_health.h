// Checks that the drivers left the machine as a boot needs it: resident, interrupts on, the
// firmware's timer running.
#pragma once

#include "common/firmware_services/protocols/loaded_image.h"

// The loaded image of a file whose name ends in FileName, or none.
EFI_LOADED_IMAGE_PROTOCOL* FindLoadedImage(const CHAR16* FileName);
// Reports whether an image loaded from a file whose name ends in FileName is resident.
VOID CheckImageResident(const CHAR16* FileName, const CHAR8* CheckName);
VOID CheckMachineRuns();
