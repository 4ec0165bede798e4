// SMBIOS structures that earlier boot phases hand over whole in GUID HOBs.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID gSmbiosRecordHobGuid = {
    0x798E722E, 0x15B2, 0x4E13, {0x8A, 0xE9, 0x6B, 0xA3, 0x0F, 0xF7, 0xF1, 0x67}};

// Adds the data of every gSmbiosRecordHobGuid HOB as one record, in HOB-list order.
VOID AddSmbiosRecordsFromHobs();
