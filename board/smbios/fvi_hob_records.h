// FVI lists that earlier boot phases hand over in GUID HOBs, each published as one FVI record.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID gFviRecordHobGuid = {
    0x947C974A, 0xC5AA, 0x48A2, {0xA4, 0x77, 0x1A, 0x4C, 0x9F, 0x52, 0xE7, 0x82}};

// Data of a gFviRecordHobGuid HOB: 4 unused bytes, the count, the entries, the string set.
inline constexpr UINTN FVI_HOB_COUNT_OFFSET = 4;
inline constexpr UINTN FVI_HOB_ENTRIES_OFFSET = 5;

// EFI_SUCCESS once the whole HOB list is walked, EFI_UNSUPPORTED without the SMBIOS protocol,
// EFI_OUT_OF_RESOURCES when a record buffer cannot be had (records added so far stay).
EFI_STATUS AddFviRecordsFromHobs();
