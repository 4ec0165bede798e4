// Telemetry table at ready to boot.
#include "board/telemetry/ptdt.h"

VOID EFIAPI PtdtReadyToBoot(EFI_EVENT, VOID*) {}
