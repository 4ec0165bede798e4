// PCH setup sync at the end of DXE.
#include "board/policies/pch_setup_sync.h"

VOID EFIAPI PchSetupSync(EFI_EVENT, VOID*) {}
