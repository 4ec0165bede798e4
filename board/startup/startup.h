// The board driver's two start-up stages and the protocols they keep for later callbacks.
#pragma once

#include "common/firmware_services/efi_system_table.h"
#include "common/firmware_services/protocols/rsc_handler.h"
#include "common/firmware_services/protocols/s3_save_state.h"

extern EFI_S3_SAVE_STATE_PROTOCOL* mS3SaveState;
extern EFI_RSC_HANDLER_PROTOCOL* mRscHandler;

// Service pointers, shared start-up, HOB-handed SMBIOS records and the notifications that later
// work depends on.
EFI_STATUS StartupConstructors(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
// The board's own start-up work, bracketed by two POST codes; the FVI step's status.
EFI_STATUS BoardInitMain();
