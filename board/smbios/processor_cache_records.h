// SMBIOS processor (type 4) and cache (type 7) records from the processor and cache HOBs.
#pragma once

#include "common/firmware_services/protocols/smbios.h"

inline constexpr UINTN CACHE_HANDLE_PROCESSORS = 8;
inline constexpr UINTN CACHE_HANDLE_LEVELS = 3;

// Handles of the cache records, indexed processor x 3 + (level - 1) for levels 1 to 3; the
// processor records refer to them, so the cache records are added first.
extern EFI_SMBIOS_HANDLE mCacheHandles[CACHE_HANDLE_PROCESSORS * CACHE_HANDLE_LEVELS];

EFI_STATUS AddCacheRecords();
EFI_STATUS AddProcessorRecords();
