// "MotherBoardHealth" upkeep at exit boot services, run from a status-code handler.
#pragma once

#include "common/firmware_services/layouts/acpi.h"
#include "common/firmware_services/protocols/rsc_handler.h"

// The running boot-time average kept across boots.
#pragma pack(push, 1)
struct MOTHERBOARD_HEALTH {
  UINT64 Average; // nanoseconds
  UINT16 Count;   // boots averaged
  UINT8 Reserved[6];
};
#pragma pack(pop)
static_assert(sizeof(MOTHERBOARD_HEALTH) == 16);

// TRUE once the handler has done its work at exit boot services.
extern BOOLEAN mExitBootServicesSeen;

// Status-code handler registered with EFI_RSC_HANDLER_PROTOCOL at TPL_HIGH_LEVEL. At the
// exit-boot-services progress code it folds this boot's time into "MotherBoardHealth", records it
// in the telemetry table, runs the later hardware-error-record pass and unregisters itself.
EFI_STATUS EFIAPI MotherBoardHealthStatusHandler(EFI_STATUS_CODE_TYPE CodeType,
                                                 EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                 EFI_GUID* CallerId, EFI_STATUS_CODE_DATA* Data);

// Folds the boot time of BasicBootTable into Health and stores the variable.
EFI_STATUS UpdateMotherBoardHealth(MOTHERBOARD_HEALTH* Health, const VOID* BasicBootTable);

// Writes the average, the boot time and the count into the table's first first-type record and
// flags a slow boot; the checksum is made good again.
VOID RecordBootTimeInPtdt(EFI_ACPI_DESCRIPTION_HEADER* Ptdt, const VOID* BasicBootTable,
                          const MOTHERBOARD_HEALTH* Health);
