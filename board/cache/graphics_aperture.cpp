// Graphics aperture write-combining.
#include "board/cache/graphics_aperture.h"

#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"

VOID EFIAPI GraphicsApertureCacheSetup(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(
          gBS->LocateProtocol(&EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID, nullptr, &Interface))) {
    return; // enumeration not complete yet: stay armed
  }
  gBS->CloseEvent(Event); // runs once
}
