// FVI lists that earlier boot phases hand over in GUID HOBs, each published as one FVI record.
#pragma once

#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_types.h"

// Data of a gFviRecordHobGuid HOB: 4 unused bytes, the count, the entries, the string set.
inline constexpr UINTN FVI_HOB_COUNT_OFFSET = 4;
inline constexpr UINTN FVI_HOB_ENTRIES_OFFSET = 5;

// EFI_SUCCESS once the whole HOB list is walked, EFI_UNSUPPORTED without the SMBIOS protocol,
// EFI_OUT_OF_RESOURCES when a record buffer cannot be had (records added so far stay).
EFI_STATUS AddFviRecordsFromHobs();
