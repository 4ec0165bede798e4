// The hardware-error records the runtime stand-in keeps for one boot, in its own image's data:
// HwErrRec#### under the hardware-error vendor GUID, looked up by index.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN RECORD_SLOTS = 16;
inline constexpr UINTN RECORD_MAX_SIZE = 1024;
// "HwErrRec" and four hexadecimal digits, NUL included.
inline constexpr UINTN RECORD_NAME_BYTES = 13 * sizeof(CHAR16);

struct STORED_RECORD {
  BOOLEAN Used;
  UINT16 Index;
  UINT32 Size;
  UINT8 Data[RECORD_MAX_SIZE];
};

// The index of a name "HwErrRec" followed by four upper-case hexadecimal digits.
BOOLEAN RecordNameIndex(const CHAR16* Name, UINT16* Index);
VOID FormatRecordName(UINT16 Index, CHAR16* Name);

// The slot holding a record, or nullptr; slots are walked in array order.
STORED_RECORD* FindRecord(UINT16 Index);
// The first used slot after Previous (from the start when Previous is nullptr), or nullptr.
STORED_RECORD* NextRecord(const STORED_RECORD* Previous);
// Stores a copy, replacing the record of the same index: EFI_OUT_OF_RESOURCES when too large
// or no slot is free.
EFI_STATUS PutRecord(UINT16 Index, const VOID* Data, UINTN Size);
UINTN FreeRecordSlots();
