// Delivery of one capsule, whatever its source.
#pragma once

#include "common/firmware_services/layouts/capsule.h"

struct EFI_FILE_PROTOCOL;

// Delivers the capsule that starts at Capsule, of which Size bytes may be read (a capsule
// claiming more is dropped). File and FileName are given for a capsule read from the disk. A
// firmware-management capsule that passes its checks ends in a cold reset, the file deleted
// just before; TRUE when that reset was asked for (it does not return on a real platform).
BOOLEAN ProcessCapsule(const EFI_CAPSULE_HEADER* Capsule, UINTN Size, const CHAR16* FileName,
                       EFI_FILE_PROTOCOL* File);
