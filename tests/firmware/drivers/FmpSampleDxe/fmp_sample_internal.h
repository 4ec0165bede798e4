// The pieces of the sample firmware-management driver that its files share.
#pragma once

#include "common/firmware_services/protocols/firmware_management.h"

// The driver's one instance, installed by the entry point.
extern EFI_FIRMWARE_MANAGEMENT_PROTOCOL mFmpSample;

// Writes the record of one received image in the next free "FmpSampleImage####" variable.
EFI_STATUS WriteImageRecord(UINT8 ImageIndex, const VOID* Image, UINTN ImageSize,
                            BOOLEAN VendorCode);
