// The companion's volume, device-path walks and whole-variable reads of the capsule commands.
#include "tests/firmware/companion/capsule_volume.h"

#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/services.h"

EFI_STATUS CompanionDevice(EFI_HANDLE* Device, EFI_DEVICE_PATH_PROTOCOL** Path) {
  EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(gImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                          reinterpret_cast<VOID**>(&Image));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Device = Image->DeviceHandle;
  // The path belongs to the protocol on the device handle and is only borrowed here; callers must
  // not free it.
  return gBS->HandleProtocol(*Device, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                             reinterpret_cast<VOID**>(Path));
}

EFI_STATUS OpenCompanionRoot(EFI_FILE_PROTOCOL** Root) {
  EFI_HANDLE Device = nullptr;
  EFI_DEVICE_PATH_PROTOCOL* Path = nullptr;
  EFI_STATUS Status = CompanionDevice(&Device, &Path);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* FileSystem = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                 reinterpret_cast<VOID**>(&FileSystem));
  }
  return EFI_ERROR(Status) ? Status : FileSystem->OpenVolume(FileSystem, Root);
}

UINTN PathNodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  // The length is two separate bytes, low byte first: 0x0C and 0x01 give 0x10C, 268 bytes.
  return Node->Length[0] | (static_cast<UINTN>(Node->Length[1]) << 8);
}

const EFI_DEVICE_PATH_PROTOCOL* LastPathNode(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN Limit) {
  const EFI_DEVICE_PATH_PROTOCOL* Last = nullptr;
  UINTN Walked = 0;
  // A whole node header must fit in what is left of Limit before its type and length are read.
  while (Path != nullptr && Walked + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Limit) {
    UINTN Length = PathNodeLength(Path);
    if (Path->Type == END_DEVICE_PATH_TYPE) {
      // Still null when the end node comes first, so an empty path gives no node.
      return Last;
    }
    // A length below the header size, zero included, would keep the walk from advancing properly,
    // and one past Limit would lead outside the allowed bytes.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Walked + Length > Limit) {
      return nullptr;
    }
    Last = Path;
    Walked += Length;
    Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(Path) +
                                                             Length);
  }
  return nullptr;
}

EFI_STATUS ReadVariable(const CHAR16* Name, const EFI_GUID* Guid, VOID** Data, UINTN* Size,
                        UINT32* Attributes) {
  *Data = nullptr;
  *Size = 0;
  UINT32 Ignored = 0;
  UINT32* Kept = Attributes != nullptr ? Attributes : &Ignored;
  // Asking with a size of zero makes an existing variable answer EFI_BUFFER_TOO_SMALL and store
  // the size it needs. Any other answer ends the read, and a plain success is turned into
  // EFI_NOT_FOUND so that success always comes with a buffer.
  EFI_STATUS Status = gRT->GetVariable(Name, Guid, Kept, Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Status = gBS->AllocatePool(EfiBootServicesData, *Size, Data);
  if (EFI_ERROR(Status)) {
    *Data = nullptr;
    return Status;
  }
  Status = gRT->GetVariable(Name, Guid, Kept, Size, *Data);
  // The second read can fail as well, for example if the variable grew in between. The buffer is
  // then freed and the pointer cleared, so callers free only a non-null pointer.
  if (EFI_ERROR(Status)) {
    gBS->FreePool(*Data);
    *Data = nullptr;
  }
  return Status;
}
