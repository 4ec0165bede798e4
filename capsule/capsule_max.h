// "CapsuleMax": the highest index the capsule result records use, set at the end of every pass.
#pragma once

#include "common/firmware_services/efi_types.h"

VOID SetCapsuleMax();
