// Pool allocation in its four forms.
#include "common/helpers/pool.h"

#include "common/base/memory.h"
#include "common/firmware_services/services.h"

// Wraps the boot-services pool calls so that failure shows as a null pointer; the zeroing and
// copying forms build on this one, and reallocation on the zeroing form.
VOID* PoolAllocate(UINTN Size) {
  VOID* Buffer = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID* PoolAllocateZeroed(UINTN Size) {
  VOID* Buffer = PoolAllocate(Size);
  if (Buffer != nullptr && Size != 0) {
    ZeroMem(Buffer, Size);
  }
  return Buffer;
}

VOID* PoolAllocateCopy(UINTN Size, const VOID* Source) {
  VOID* Buffer = PoolAllocate(Size);
  if (Buffer != nullptr && Size != 0 && Buffer != Source) {
    CopyMem(Buffer, Source, Size);
  }
  return Buffer;
}

VOID* PoolReallocate(UINTN OldSize, UINTN NewSize, VOID* OldBuffer) {
  VOID* Buffer = PoolAllocateZeroed(NewSize);
  if (Buffer != nullptr && OldBuffer != nullptr) {
    // Growing from 16 to 64 keeps 16 bytes and leaves 48 zero; shrinking from 64 to 16 keeps 16.
    UINTN Keep = OldSize < NewSize ? OldSize : NewSize;
    if (Keep != 0 && Buffer != OldBuffer) {
      CopyMem(Buffer, OldBuffer, Keep);
    }
    // Freed only after the copy, and only once the new block exists.
    gBS->FreePool(OldBuffer);
  }
  return Buffer;
}

VOID PoolFree(VOID* Buffer) {
  if (Buffer != nullptr) {
    gBS->FreePool(Buffer);
  }
}
