// Building blocks every SMBIOS producer of the board driver shares.
#pragma once

#include "common/base/bounded_reader.h"
#include "common/firmware_services/protocols/smbios.h"

// The installed SMBIOS protocol, or none.
EFI_SMBIOS_PROTOCOL* LocateSmbios();

// Adds Record with no producer handle, letting the protocol choose the handle; the protocol
// copies the record. *Handle (may be none) receives the handle chosen.
EFI_STATUS AddSmbiosRecord(EFI_SMBIOS_PROTOCOL* Smbios, VOID* Record, EFI_SMBIOS_HANDLE* Handle);

// Size of the string set that starts at Offset: up to and including the first double NUL.
// FALSE when no double NUL lies inside the span.
BOOLEAN SmbiosStringSetSize(const BOUNDED_READER* Bytes, UINTN Offset, UINTN* Size);
