// Hardware error record store.
#include "board/telemetry/hw_err_rec.h"

VOID EFIAPI HwErrRecAddressChange(EFI_EVENT, VOID*) {}
