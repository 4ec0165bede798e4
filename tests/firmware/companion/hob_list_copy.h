// The "prepare" step: a copy of the firmware's HOB list with the companion's HOBs added,
// installed in the configuration table before the drivers load.
#pragma once

#include "common/firmware_services/efi_types.h"

EFI_STATUS InstallHobListCopy();

// Bytes of a HOB list before its end HOB, or 0 when no end HOB lies within 4 MiB.
UINTN HobBytesBeforeEnd(const UINT8* List);
// The HOB list the configuration table holds now, or none.
const VOID* CurrentHobList();
// TRUE when the list holds every one of the companion's HOBs, byte for byte.
BOOLEAN HobListHoldsFixture(const VOID* HobList);
