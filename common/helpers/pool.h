// Boot-services pool memory: the only heap driver code uses. Failure is reported as none.
#pragma once

#include "common/firmware_services/efi_types.h"

VOID* PoolAllocate(UINTN Size);
VOID* PoolAllocateZeroed(UINTN Size);
VOID* PoolAllocateCopy(UINTN Size, const VOID* Source);
// A zeroed block of NewSize holding the first bytes of OldBuffer, which is freed. When the
// allocation fails the result is none and OldBuffer stays with the caller, untouched.
VOID* PoolReallocate(UINTN OldSize, UINTN NewSize, VOID* OldBuffer);
VOID PoolFree(VOID* Buffer);
