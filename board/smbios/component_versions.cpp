// Component version collection: each runs once its protocol is installed.
#include "board/smbios/component_versions.h"

#include "common/firmware_services/protocols/gop_version.h"
#include "common/firmware_services/protocols/pxe_base_code.h"
#include "common/firmware_services/services.h"

VOID EFIAPI CollectUndiVersion(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_PXE_BASE_CODE_PROTOCOL_GUID, nullptr, &Interface))) {
    return; // not yet installed: stay armed
  }
  gBS->CloseEvent(Event);
}

VOID EFIAPI CollectGopVersion(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&GopVersionProtocol, nullptr, &Interface))) {
    return; // not yet installed: stay armed
  }
  gBS->CloseEvent(Event);
}
