// Ready-to-boot MTRR programming.
#include "board/cache/ready_to_boot_mtrr.h"

VOID EFIAPI ReadyToBootCacheSetup(EFI_EVENT, VOID*) {}
