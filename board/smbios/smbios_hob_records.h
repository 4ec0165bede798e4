// SMBIOS structures that earlier boot phases hand over whole in GUID HOBs.
#pragma once

#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_types.h"

// Adds the data of every gSmbiosRecordHobGuid HOB as one record, in HOB-list order.
VOID AddSmbiosRecordsFromHobs();
