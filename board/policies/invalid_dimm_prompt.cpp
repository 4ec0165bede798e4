// Invalid-DIMM-population prompt.
#include "board/policies/invalid_dimm_prompt.h"

VOID EFIAPI InvalidDimmPopulationPrompt(EFI_EVENT, VOID*) {}
