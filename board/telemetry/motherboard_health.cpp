// Motherboard health at exit boot services.
#include "board/telemetry/motherboard_health.h"

EFI_STATUS EFIAPI MotherBoardHealthStatusHandler(EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE,
                                                 UINT32, EFI_GUID*, EFI_STATUS_CODE_DATA*) {
  return EFI_UNSUPPORTED;
}
