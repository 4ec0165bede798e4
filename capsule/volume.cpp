// The root of a volume, from the simple-file-system protocol on its handle.
#include "capsule/volume.h"

#include "common/firmware_services/services.h"

EFI_STATUS OpenVolumeRoot(EFI_HANDLE FileSystem, EFI_FILE_PROTOCOL** Root) {
  *Root = nullptr;
  VOID* Interface;
  EFI_STATUS Status =
      gBS->HandleProtocol(FileSystem, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto* Volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(Interface);
  Status = Volume->OpenVolume(Volume, Root);
  if (EFI_ERROR(Status)) {
    *Root = nullptr;
  }
  return Status;
}
