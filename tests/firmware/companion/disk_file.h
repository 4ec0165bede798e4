// Files the companion leaves on its own disk for the host to read after the run.
#pragma once

#include "common/firmware_services/efi_types.h"

// Writes Size bytes to the file Name (a path such as u"\\tpm\\eventlog.bin" whose folders exist
// or are made) on the volume the companion was loaded from, replacing what was there.
EFI_STATUS WriteDiskFile(EFI_HANDLE ImageHandle, const CHAR16* Name, const VOID* Data, UINTN Size);
