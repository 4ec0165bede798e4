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

// Adds the formatted area Template (its length byte says how much) followed by the non-empty
// strings of the Count slots (none = absent) in slot order, in a pool buffer freed after the
// call; *Handle (may be none) gets the handle chosen. The status of Add, or
// EFI_OUT_OF_RESOURCES.
EFI_STATUS AddRecordWithStringSlots(const EFI_SMBIOS_TABLE_HEADER* Template,
                                    const CHAR8* const* Strings, UINTN Count,
                                    EFI_SMBIOS_PROTOCOL* Smbios, EFI_SMBIOS_HANDLE* Handle);
// TRUE for a slot that holds a non-empty string.
inline BOOLEAN SmbiosSlotHolds(const CHAR8* Text) {
  return Text != nullptr && Text[0] != 0;
}
