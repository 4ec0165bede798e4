// Processor and cache records.
#include "board/smbios/processor_cache_records.h"

// Defines the zero-initialized cache handle table that FillProcessorFields indexes by processor
// and level.
EFI_SMBIOS_HANDLE mCacheHandles[CACHE_HANDLE_PROCESSORS * CACHE_HANDLE_LEVELS];

EFI_STATUS AddCacheRecords() {
  return EFI_SUCCESS;
}

EFI_STATUS AddProcessorRecords() {
  return EFI_SUCCESS;
}
