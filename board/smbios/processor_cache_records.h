// SMBIOS processor (type 4) and cache (type 7) records from the processor and cache HOBs.
#pragma once

#include "common/firmware_services/protocols/smbios.h"

inline constexpr UINTN CACHE_HANDLE_PROCESSORS = 8;
inline constexpr UINTN CACHE_HANDLE_LEVELS = 3;

// Handles of the cache records, indexed processor x 3 + (level - 1) for levels 1 to 3; the
// processor records refer to them, so the cache records are added first.
extern EFI_SMBIOS_HANDLE mCacheHandles[CACHE_HANDLE_PROCESSORS * CACHE_HANDLE_LEVELS];

// Marks every cache as missing (handle 0xFFFF), before the cache records are added.
VOID ResetCacheHandles();

// String slots of a processor record, in string-set order.
inline constexpr UINTN PROCESSOR_RECORD_STRING_SLOTS = 6;

// One type-7 record per cache HOB; stops at the first failing Add.
EFI_STATUS AddCacheRecords();
// One type-4 record per processor HOB, pointing to the cache records' handles.
EFI_STATUS AddProcessorRecords();
// Adds the formatted area Template (its length byte says how much) followed by the non-empty
// strings of the slots (none = absent) in slot order; *Handle gets the handle chosen.
EFI_STATUS AddRecordWithStrings(const EFI_SMBIOS_TABLE_HEADER* Template,
                                const CHAR8* const Strings[PROCESSOR_RECORD_STRING_SLOTS],
                                EFI_SMBIOS_PROTOCOL* Smbios, EFI_SMBIOS_HANDLE* Handle);
