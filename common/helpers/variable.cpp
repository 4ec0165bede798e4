// Reads a variable in two calls: its size, then its data into a buffer of that size.
#include "common/helpers/variable.h"

#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

// Forwards to the sized form, which probes for the size, allocates a pool buffer and reads into
// it; the size is dropped here.
EFI_STATUS ReadWholeVariable(const CHAR16* Name, const EFI_GUID* VendorGuid, VOID** Data) {
  UINTN Size;
  return ReadWholeVariableSized(Name, VendorGuid, Data, &Size);
}

EFI_STATUS ReadWholeVariableSized(const CHAR16* Name, const EFI_GUID* VendorGuid, VOID** Data,
                                  UINTN* DataSize) {
  *Data = nullptr;
  *DataSize = 0;
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(Name, VendorGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  VOID* Buffer = PoolAllocate(Size);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Size is updated again by this call. A variable that grew since the probe fails here, and the
  // buffer is freed before the status is returned.
  Status = gRT->GetVariable(Name, VendorGuid, nullptr, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    PoolFree(Buffer);
    return Status;
  }
  *Data = Buffer;
  *DataSize = Size;
  return Status;
}
