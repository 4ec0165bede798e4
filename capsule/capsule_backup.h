// The backup file "CapUptBkTemp" in the boot volume's root, which keeps a capsule from memory
// across an update that did not finish.
#pragma once

#include "common/firmware_services/efi_types.h"

// Most bytes one Write of the backup asks for.
inline constexpr UINTN CAPSULE_BACKUP_PIECE = 4096;

// File system that holds the backup file; none until first found, then kept.
extern EFI_HANDLE mBackupFileSystem;

// Writes Size bytes of Data as the backup file, in pieces of at most 4096 bytes, after removing
// an older one (an error, and nothing written, when that cannot be removed).
EFI_STATUS SaveCapsuleBackup(const VOID* Data, UINTN Size);
// Reads the backup file whole; on success with a non-empty file *Capsule is a pool buffer of
// *Size bytes owned by the caller, with an empty one none. A backup that cannot be opened for
// writing is not read (its error is returned): it could not be deleted after its delivery and
// would be delivered, and the platform reset, at every boot.
EFI_STATUS LoadCapsuleBackup(VOID** Capsule, UINTN* Size);
// Deletes the backup file; success only when it is gone or there was none. A Delete that warns
// (the file stays) gives EFI_ACCESS_DENIED.
EFI_STATUS DeleteCapsuleBackup();
// Deletes the backup file or, when it stays, overwrites its capsule header with zeros, so that
// no later pass delivers it; success when either worked, else the Delete's error.
EFI_STATUS MakeBackupHarmless();
