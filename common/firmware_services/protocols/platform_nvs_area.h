// The platform's ACPI NVS area protocol; its GUID is PlatformNvsAreaProtocol in board_guids.h.
// The area is a packed structure that the platform's ACPI code owns.
#pragma once

#include "common/firmware_services/board_guids.h"

struct PLATFORM_NVS_AREA_PROTOCOL {
  VOID* Area; // start of the platform's ACPI NVS area
};

// u32 address of the PMC data page, not 4-byte aligned.
inline constexpr UINTN PLATFORM_NVS_PMC_DATA_BLOCK_ADDRESS_OFFSET = 0xA1B;
