// "MotherBoardHealth" upkeep at exit boot services, run from a status-code handler.
#pragma once

#include "common/firmware_services/protocols/rsc_handler.h"

// Status-code handler registered with EFI_RSC_HANDLER_PROTOCOL at TPL_HIGH_LEVEL.
EFI_STATUS EFIAPI MotherBoardHealthStatusHandler(EFI_STATUS_CODE_TYPE CodeType,
                                                 EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                 EFI_GUID* CallerId, EFI_STATUS_CODE_DATA* Data);
