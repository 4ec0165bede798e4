// Exits boot services the way a loader does: the memory map read into a buffer with room to
// spare, then ExitBootServices with its key, again with a new map if the key went stale.
#include "tests/firmware/companion/telemetry_exit.h"

#include "common/firmware_services/services.h"

namespace {

constexpr UINTN kSpareDescriptors = 16;
constexpr UINTN kAttempts = 4;

} // namespace

EFI_STATUS ExitBootServicesForReal(EFI_HANDLE ImageHandle, UINTN* MapKey) {
  UINTN MapSize = 0;
  UINTN DescriptorSize = 0;
  UINT32 DescriptorVersion = 0;
  EFI_STATUS Status =
      gBS->GetMemoryMap(&MapSize, nullptr, MapKey, &DescriptorSize, &DescriptorVersion);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  const UINTN Room = MapSize + kSpareDescriptors * DescriptorSize;
  VOID* Map = nullptr;
  Status = gBS->AllocatePool(EfiLoaderData, Room, &Map);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The map buffer is left to the operating system, as a loader leaves it.
  for (UINTN Attempt = 0; Attempt < kAttempts; Attempt++) {
    MapSize = Room;
    Status = gBS->GetMemoryMap(&MapSize, static_cast<EFI_MEMORY_DESCRIPTOR*>(Map), MapKey,
                               &DescriptorSize, &DescriptorVersion);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = gBS->ExitBootServices(ImageHandle, *MapKey);
    if (Status != EFI_INVALID_PARAMETER) {
      return Status;
    }
  }
  return Status;
}
