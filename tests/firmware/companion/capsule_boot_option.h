// Before the drivers load in the first boot of the capsule road: what the firmware's boot options
// lead to, the OsIndications bit that announces capsule files, and BootNext towards this disk.
#pragma once

#include "tests/firmware/companion/companion_command.h"

enum CAPSULE_BOOT_FORM {
  // A Boot#### of ours whose device path is the companion's partition's hard-drive node alone.
  CapsuleBootHardDriveNode,
  // The firmware's own Boot0001, a full device path to the companion's whole disk.
  CapsuleBootFullPath,
};

// Prints every BootOrder option's first node and the file system LocateDevicePath finds from it,
// and whether BootNext is there.
VOID ShowBootOptions();
// Prints the boot options and the capsule directory, checks that each read-only file named after
// the form's word is refused an open for writing, sets OsIndications bit 0x4 when AnnounceFiles
// and points BootNext at the option of the form asked for.
VOID PrepareCapsuleRoad(CAPSULE_BOOT_FORM Form, const COMPANION_ARGUMENTS* ReadOnly,
                        BOOLEAN AnnounceFiles);

// "capsule-prepare hard-drive|full-path [READ-ONLY-FILE]...": the above, then the summary.
// "capsule-prepare hob FILE": the hard-drive form without OsIndications, and FILE of the volume
// root handed over in a capsule HOB instead.
EFI_STATUS CompanionCapsulePrepare(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS* Arguments);
