// "CapsuleMax": the highest index the capsule result records use.
#pragma once

#include "common/firmware_services/efi_types.h"

VOID SetCapsuleMax();
