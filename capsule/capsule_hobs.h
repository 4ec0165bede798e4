// Capsules that the previous boot left in memory, announced by capsule HOBs.
#pragma once

#include "common/firmware_services/efi_types.h"

// Processes the capsule of every capsule HOB, in HOB-list order, each with a backup wanted and
// read no further than the length its HOB gives. TRUE when a capsule ended the pass.
BOOLEAN ProcessCapsuleHobs();
