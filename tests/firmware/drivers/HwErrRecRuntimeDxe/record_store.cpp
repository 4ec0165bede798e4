// The record slots and the names they answer to.
#include "tests/firmware/drivers/HwErrRecRuntimeDxe/record_store.h"

#include "common/base/memory.h"

namespace {

STORED_RECORD mRecords[RECORD_SLOTS] = {};
constexpr CHAR16 kPrefix[] = u"HwErrRec";
constexpr UINTN kPrefixChars = 8;

INTN HexValue(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return -1;
}

} // namespace

BOOLEAN RecordNameIndex(const CHAR16* Name, UINT16* Index) {
  if (Name == nullptr) {
    return FALSE;
  }
  for (UINTN Char = 0; Char < kPrefixChars; Char++) {
    if (Name[Char] != kPrefix[Char]) {
      return FALSE;
    }
  }
  UINT16 Value = 0;
  for (UINTN Digit = 0; Digit < 4; Digit++) {
    const INTN Nibble = HexValue(Name[kPrefixChars + Digit]);
    if (Nibble < 0) {
      return FALSE;
    }
    Value = static_cast<UINT16>((Value << 4) | Nibble);
  }
  if (Name[kPrefixChars + 4] != 0) {
    return FALSE;
  }
  *Index = Value;
  return TRUE;
}

VOID FormatRecordName(UINT16 Index, CHAR16* Name) {
  constexpr CHAR16 kDigits[] = u"0123456789ABCDEF";
  CopyMem(Name, kPrefix, kPrefixChars * sizeof(CHAR16));
  for (UINTN Digit = 0; Digit < 4; Digit++) {
    Name[kPrefixChars + Digit] = kDigits[(Index >> (12 - 4 * Digit)) & 0xF];
  }
  Name[kPrefixChars + 4] = 0;
}

STORED_RECORD* FindRecord(UINT16 Index) {
  for (STORED_RECORD& Record : mRecords) {
    if (Record.Used && Record.Index == Index) {
      return &Record;
    }
  }
  return nullptr;
}

STORED_RECORD* NextRecord(const STORED_RECORD* Previous) {
  UINTN Start = Previous == nullptr ? 0 : static_cast<UINTN>(Previous - mRecords) + 1;
  for (UINTN Slot = Start; Slot < RECORD_SLOTS; Slot++) {
    if (mRecords[Slot].Used) {
      return &mRecords[Slot];
    }
  }
  return nullptr;
}

EFI_STATUS PutRecord(UINT16 Index, const VOID* Data, UINTN Size) {
  if (Size > RECORD_MAX_SIZE) {
    return EFI_OUT_OF_RESOURCES;
  }
  STORED_RECORD* Record = FindRecord(Index);
  for (UINTN Slot = 0; Record == nullptr && Slot < RECORD_SLOTS; Slot++) {
    if (!mRecords[Slot].Used) {
      Record = &mRecords[Slot];
    }
  }
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Record->Data, Data, Size);
  Record->Size = static_cast<UINT32>(Size);
  Record->Index = Index;
  Record->Used = TRUE;
  return EFI_SUCCESS;
}

UINTN FreeRecordSlots() {
  UINTN Free = 0;
  for (const STORED_RECORD& Record : mRecords) {
    Free += Record.Used ? 0 : 1;
  }
  return Free;
}
