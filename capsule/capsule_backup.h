// The backup file that keeps a capsule across an interrupted update.
#pragma once

#include "common/firmware_services/efi_types.h"

// Reads the backup file; on success with a non-empty file *Capsule is a pool buffer owned by
// the caller.
EFI_STATUS LoadCapsuleBackup(VOID** Capsule, UINTN* Size);
