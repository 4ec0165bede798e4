// DMA-protection-disabled measurement.
#include "board/policies/dma_protection_measure.h"

VOID EFIAPI MeasureDmaProtectionDisabled(EFI_EVENT, VOID*) {}
