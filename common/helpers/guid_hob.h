// GUID-extension HOBs: found by name from the start of the HOB list.
#pragma once

#include "common/base/bounded_reader.h"
#include "common/firmware_services/efi_hob.h"

// The first GUID-extension HOB named Name, or none (also when there is no HOB list). The record
// lies wholly inside the list; it may be unaligned, so its fields are read through GuidHobData.
const EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID* Name);

// The data of a GUID HOB that FindGuidHob returned: the bytes after its name, up to its length.
BOUNDED_READER GuidHobData(const EFI_HOB_GUID_TYPE* Hob);
