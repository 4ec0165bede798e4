// Component version collection: each collector runs once its protocol is installed, writes its
// own platform FVI entry and closes its event.
#include "board/smbios/component_versions.h"

#include "board/smbios/platform_fvi_entries.h"
#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/efi_device_path.h"
#include "common/firmware_services/protocols/driver_binding.h"
#include "common/firmware_services/protocols/gop_version.h"
#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/protocols/pxe_base_code.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

// A device path is handed over without its size: a walk stops after this many bytes.
static constexpr UINTN DEVICE_PATH_WALK_LIMIT = 0x10000;
// Characters of a version text looked at; a text without a NUL ends there.
static constexpr UINTN GOP_VERSION_TEXT_LIMIT = 256;
static constexpr CHAR8 GOP_VERSION_LANGUAGE[] = "en-US";

// TRUE when the last node before the path's end is the PIWG firmware-file node of the UNDI
// driver, exactly as long as that node's layout. A node shorter than its header, or a path
// without an end inside the limit, is not.
static BOOLEAN PathEndsInUndiFile(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  BOUNDED_READER Nodes = MakeReader(Path, DEVICE_PATH_WALK_LIMIT);
  UINTN Offset = 0;
  BOOLEAN HaveLast = FALSE;
  BOUNDED_READER Last = {};
  for (;;) {
    UINT8 Type;
    UINT8 SubType;
    UINT16 Length;
    if (!ReaderRead8(&Nodes, Offset, &Type) || !ReaderRead8(&Nodes, Offset + 1, &SubType) ||
        !ReaderRead16(&Nodes, Offset + 2, &Length)) {
      return FALSE;
    }
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || !ReaderSlice(&Nodes, Offset, Length, &Last)) {
      return FALSE;
    }
    HaveLast = TRUE;
    Offset += Length;
  }
  // The name is read from the node's own bytes: a shorter node would lend them from the next.
  EFI_GUID FileName;
  return HaveLast && Last.Size == sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) &&
         Last.Data[0] == MEDIA_DEVICE_PATH && Last.Data[1] == MEDIA_PIWG_FW_FILE_DP &&
         ReaderReadBytes(&Last, offsetof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName), &FileName,
                         sizeof(FileName)) &&
         CompareGuid(&FileName, &gUndiDriverFileGuid);
}

// The driver-binding version of the image loaded from the UNDI firmware file, or all ones.
static UINT32 FindUndiDriverVersion() {
  UINT32 Version = 0xFFFFFFFF;
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr,
                                        &Count, &Handles))) {
    return Version;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID* Interface = nullptr;
    if (EFI_ERROR(
            gBS->HandleProtocol(Handles[Index], &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Interface)) ||
        Interface == nullptr) {
      continue;
    }
    const EFI_LOADED_IMAGE_PROTOCOL* Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Interface);
    if (Image->FilePath == nullptr || !PathEndsInUndiFile(Image->FilePath)) {
      continue;
    }
    if (!EFI_ERROR(
            gBS->HandleProtocol(Handles[Index], &EFI_DRIVER_BINDING_PROTOCOL_GUID, &Interface)) &&
        Interface != nullptr) {
      Version = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(Interface)->Version;
      break;
    }
  }
  PoolFree(Handles);
  return Version;
}

VOID EFIAPI CollectUndiVersion(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (gBS->LocateProtocol(&EFI_PXE_BASE_CODE_PROTOCOL_GUID, nullptr, &Interface) != EFI_SUCCESS) {
    return; // not yet installed: stay armed
  }
  gBS->CloseEvent(Event);
  UINT32 Version = FindUndiDriverVersion();
  SetPlatformFviVersion(PLATFORM_FVI_UNDI, static_cast<UINT8>(Version >> 24),
                        static_cast<UINT8>(Version >> 16), static_cast<UINT8>(Version >> 8),
                        static_cast<UINT16>(Version & 0xFF));
}

VOID ParseGopVersionText(const CHAR16* Text, UINTN Limit, UINT32 Components[3]) {
  Components[0] = Components[1] = Components[2] = 0;
  UINTN Current = 0;
  for (UINTN Index = 0; Index < Limit && Text[Index] != 0; Index++) {
    CHAR16 Character = Text[Index];
    if (Character == u'.') {
      Current++;
    } else if (Character >= u'0' && Character <= u'9' && Current < 3) {
      Components[Current] = Components[Current] * 16 + (Character - u'0');
    }
  }
}

VOID EFIAPI CollectGopVersion(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (gBS->LocateProtocol(&GopVersionProtocol, nullptr, &Interface) != EFI_SUCCESS) {
    return; // not yet installed: stay armed
  }
  gBS->CloseEvent(Event);
  if (EFI_ERROR(gBS->LocateProtocol(&GopVersionProtocol, nullptr, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  GOP_VERSION_PROTOCOL* Gop = static_cast<GOP_VERSION_PROTOCOL*>(Interface);
  CHAR16* Text = nullptr;
  if (EFI_ERROR(Gop->GetVersionText(Gop, GOP_VERSION_LANGUAGE, &Text)) || Text == nullptr) {
    return; // the entry keeps its earlier values
  }
  UINT32 Components[3];
  ParseGopVersionText(Text, GOP_VERSION_TEXT_LIMIT, Components);
  SetPlatformFviVersion(PLATFORM_FVI_GOP, 0, static_cast<UINT8>(Components[0]),
                        static_cast<UINT8>(Components[1]), static_cast<UINT16>(Components[2]));
}
