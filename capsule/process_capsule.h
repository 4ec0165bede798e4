// Delivery of one capsule, whatever its source.
#pragma once

#include "common/firmware_services/layouts/capsule.h"

struct EFI_FILE_PROTOCOL;

// Delivers the capsule that starts at Capsule, of which Size bytes may be read (a capsule
// claiming more is dropped). File and FileName are given for a capsule read from the disk. A
// firmware-management capsule that passes its checks ends in a cold reset, the file deleted
// just before. TRUE when the pass must end there: the reset was asked for (it does not return
// on a real platform; all the pass holds is released before it), or the backup file could not
// be removed after the delivery (then there is no reset, and each payload's record of that
// failure follows its delivery record).
BOOLEAN ProcessCapsule(const EFI_CAPSULE_HEADER* Capsule, UINTN Size, const CHAR16* FileName,
                       EFI_FILE_PROTOCOL* File);
// A record carrying Status for each payload of a firmware-management capsule (unwrapped as
// delivery would) that is not delivered; nothing for a capsule of another kind or layout.
VOID RecordUndeliveredCapsule(const EFI_CAPSULE_HEADER* Capsule, UINTN Size, EFI_STATUS Status);
