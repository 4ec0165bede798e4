// Checks of the SMBIOS records the drivers published, read back with the SMBIOS protocol, and
// the "smbios-dump" command that writes them to the disk for dmidecode.
#pragma once

#include "tests/firmware/companion/companion_command.h"

VOID CheckSmbiosRecords();
// Writes \smbios.bin: every structure the protocol lists, in its order and closed by an
// end-of-table structure, behind a 3.0 entry point, as dmidecode --from-dump reads it.
EFI_STATUS CompanionSmbiosDump(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
