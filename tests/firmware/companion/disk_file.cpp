// Writes whole files on the companion's boot volume through the firmware's file system.
#include "tests/firmware/companion/disk_file.h"

#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/protocols/simple_file_system.h"
#include "common/firmware_services/services.h"

namespace {

constexpr UINTN kPathChars = 128;

// Goes from the image to the device it was loaded from, and from that device to its file system.
// Root is an open handle only when the status is a success, and the caller then has to close it.
EFI_STATUS OpenVolume(EFI_HANDLE ImageHandle, EFI_FILE_PROTOCOL** Root) {
  EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* Volume = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                          reinterpret_cast<VOID**>(&Image));
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Image->DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                 reinterpret_cast<VOID**>(&Volume));
  }
  return EFI_ERROR(Status) ? Status : Volume->OpenVolume(Volume, Root);
}

// Makes every folder on the way to the file, each opened and closed again.
VOID MakeFolders(EFI_FILE_PROTOCOL* Root, const CHAR16* Name) {
  CHAR16 Path[kPathChars];
  // Path grows one character at a time. At each backslash after the first character it is ended
  // with a NUL and opened as a folder, then line by line the copy goes on and the backslash
  // replaces the NUL. For \tpm\eventlog.bin only \tpm is opened, at index 4; the last part has no
  // separator after it and is left to the caller.
  for (UINTN Index = 0; Name[Index] != 0 && Index + 1 < kPathChars; Index++) {
    if (Index > 0 && Name[Index] == u'\\') {
      Path[Index] = 0;
      EFI_FILE_PROTOCOL* Folder = nullptr;
      // The create flag opens a folder that already exists too. A failure is passed over here,
      // because the caller's own open of the file then reports it.
      if (!EFI_ERROR(Root->Open(Root, &Folder, Path,
                                EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                                EFI_FILE_DIRECTORY))) {
        Folder->Close(Folder);
      }
    }
    Path[Index] = Name[Index];
  }
}

} // namespace

EFI_STATUS WriteDiskFile(EFI_HANDLE ImageHandle, const CHAR16* Name, const VOID* Data, UINTN Size) {
  EFI_FILE_PROTOCOL* Root = nullptr;
  EFI_STATUS Status = OpenVolume(ImageHandle, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MakeFolders(Root, Name);
  EFI_FILE_PROTOCOL* File = nullptr;
  constexpr UINT64 kMode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  Status = Root->Open(Root, &File, Name, kMode, 0);
  if (!EFI_ERROR(Status)) {
    // An older, longer file of the name would keep its tail: delete it and start afresh.
    File->Delete(File);
    // Delete closes the handle as well, so File must be opened again before anything is written
    // through it.
    Status = Root->Open(Root, &File, Name, kMode, 0);
  }
  if (!EFI_ERROR(Status)) {
    UINTN Written = Size;
    Status = File->Write(File, &Written, Data);
    // Write sets Written to the bytes it stored, so a short write counts as a device error.
    if (!EFI_ERROR(Status) && Written != Size) {
      Status = EFI_DEVICE_ERROR;
    }
    // The file is closed even after a failed write. The write's error takes precedence, and a
    // close error is returned only when the write went well.
    EFI_STATUS Closed = File->Close(File);
    Status = EFI_ERROR(Status) ? Status : Closed;
  }
  Root->Close(Root);
  return Status;
}
