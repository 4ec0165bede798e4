// Delivery of one capsule, whatever its source.
#pragma once

#include "common/firmware_services/layouts/capsule.h"

struct EFI_FILE_PROTOCOL;

// Delivers Capsule; File and FileName are given for a capsule read from the disk. A
// firmware-management capsule ends in a cold reset.
VOID ProcessCapsule(const EFI_CAPSULE_HEADER* Capsule, const CHAR16* FileName,
                    EFI_FILE_PROTOCOL* File);
