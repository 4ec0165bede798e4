// The platform's part of the boot that stock firmware lacks: the drivers-connected milestone
// and the end-of-DXE and ready-to-boot event groups, signalled after the drivers have loaded.
#pragma once

#include "common/firmware_services/efi_types.h"

VOID InstallDriversConnected();
VOID SignalEventGroup(const CHAR8* Name, const EFI_GUID* Group);
