// Hand-off of a flash-image capsule file to the agent that runs after a warm reset.
#pragma once

#include "common/firmware_services/efi_types.h"

// When the scan met a flash-image file: records it in "FlashUpdateImageName" and resets warm.
VOID HandOffFlashImage();
