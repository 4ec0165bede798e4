// Finds the boot device's file system from its boot option. The option is outside data: its
// Description and device path are bounded by the variable's size and FilePathListLength, and a
// path must be well formed before any of it is used.
#include "capsule/boot_file_system.h"

#include "capsule/device_path_nodes.h"
#include "common/base/memory.h"
#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/layouts/load_option.h"
#include "common/firmware_services/protocols/block_io.h"
#include "common/firmware_services/protocols/simple_file_system.h"
#include "common/firmware_services/services.h"
#include "common/format/format.h"
#include "common/helpers/pool.h"
#include "common/helpers/variable.h"

// Number of the boot option to use: BootNext, else the first BootOrder entry.
static BOOLEAN BootOptionNumber(UINT16* Number) {
  VOID* Data;
  UINTN Size;
  if (EFI_ERROR(ReadWholeVariableSized(u"BootNext", &EFI_GLOBAL_VARIABLE, &Data, &Size)) &&
      EFI_ERROR(ReadWholeVariableSized(u"BootOrder", &EFI_GLOBAL_VARIABLE, &Data, &Size))) {
    return FALSE;
  }
  BOUNDED_READER Reader = MakeReader(Data, Size);
  BOOLEAN Found = ReaderRead16(&Reader, 0, Number);
  PoolFree(Data);
  return Found;
}

// The device path list of a load option read as Size bytes: after the Description's NUL,
// FilePathListLength bytes, all inside the variable.
static BOOLEAN LoadOptionFilePath(const VOID* Option, UINTN Size, BOUNDED_READER* Path) {
  BOUNDED_READER Reader = MakeReader(Option, Size);
  UINT16 PathLength;
  if (!ReaderRead16(&Reader, offsetof(EFI_LOAD_OPTION, FilePathListLength), &PathLength)) {
    return FALSE;
  }
  UINTN Offset = sizeof(EFI_LOAD_OPTION);
  for (;;) {
    UINT16 Character;
    if (!ReaderRead16(&Reader, Offset, &Character)) {
      return FALSE; // no NUL before the end of the variable
    }
    Offset += sizeof(CHAR16);
    if (Character == 0) {
      break;
    }
  }
  return ReaderSlice(&Reader, Offset, PathLength, Path);
}

EFI_HANDLE FindBootFileSystem() {
  UINT16 Number;
  if (!BootOptionNumber(&Number)) {
    return nullptr;
  }
  CHAR16 Name[9];
  FormatUcs2FromAscii(Name, sizeof(Name), "Boot%4X", Number);
  VOID* Option;
  UINTN Size;
  if (EFI_ERROR(ReadWholeVariableSized(Name, &EFI_GLOBAL_VARIABLE, &Option, &Size))) {
    return nullptr;
  }
  EFI_HANDLE FileSystem = nullptr;
  BOUNDED_READER Path;
  DEVICE_PATH_WALK Walk;
  DEVICE_PATH_NODE First;
  if (LoadOptionFilePath(Option, Size, &Path)) {
    DevicePathWalkStart(&Walk, Path.Data, Path.Size);
    if (DevicePathWalkNext(&Walk, &First)) {
      if (First.Type == MEDIA_DEVICE_PATH && First.SubType == MEDIA_HARDDRIVE_DP) {
        FileSystem = FindFileSystemByPartition(First.Bytes, First.Length);
      } else if (DevicePathIsComplete(Path.Data, Path.Size)) {
        // the firmware walks the path itself, so it must be whole and ended inside the option
        EFI_DEVICE_PATH_PROTOCOL* Remaining =
            reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<UINT8*>(Path.Data));
        EFI_HANDLE Handle;
        if (!EFI_ERROR(gBS->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &Remaining,
                                             &Handle))) {
          FileSystem = Handle;
        }
      }
    }
  }
  PoolFree(Option);
  return FileSystem;
}

// TRUE when the last node before the end of Path equals Node over its Length.
static BOOLEAN PathEndsWith(const VOID* Path, const UINT8* Node, UINT16 Length) {
  DEVICE_PATH_WALK Walk;
  DEVICE_PATH_NODE Current;
  DEVICE_PATH_NODE Last = {};
  BOOLEAN HaveLast = FALSE;
  DevicePathWalkStart(&Walk, Path, DEVICE_PATH_UNBOUNDED_SIZE);
  while (DevicePathWalkNext(&Walk, &Current)) {
    if (Current.Type == END_DEVICE_PATH_TYPE && Current.SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return HaveLast && Last.Length == Length && CompareMem(Last.Bytes, Node, Length) == 0;
    }
    Last = Current;
    HaveLast = TRUE;
  }
  return FALSE; // a path with no end inside the bound is not trusted
}

EFI_HANDLE FindFileSystemByPartition(const UINT8* Node, UINT16 Length) {
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_BLOCK_IO_PROTOCOL_GUID, nullptr, &Count,
                                        &Handles))) {
    return nullptr;
  }
  EFI_HANDLE Found = nullptr;
  for (UINTN I = 0; I < Count && Found == nullptr; I++) {
    VOID* FileSystem;
    VOID* Path;
    if (EFI_ERROR(
            gBS->HandleProtocol(Handles[I], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &FileSystem)) ||
        EFI_ERROR(gBS->HandleProtocol(Handles[I], &EFI_DEVICE_PATH_PROTOCOL_GUID, &Path))) {
      continue;
    }
    if (PathEndsWith(Path, Node, Length)) {
      Found = Handles[I];
    }
  }
  PoolFree(Handles);
  return Found;
}
