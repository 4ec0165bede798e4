// The one way driver code reads outside data (HOBs, capsules, files, variables, device paths,
// tables handed over by others): a span with checked, unaligned, little-endian reads that can
// never go past its end.
#pragma once

#include "common/firmware_services/efi_types.h"

struct BOUNDED_READER {
  const UINT8* Data;
  UINTN Size;
};

inline BOUNDED_READER MakeReader(const VOID* Data, UINTN Size) {
  BOUNDED_READER Reader = {static_cast<const UINT8*>(Data), Data != nullptr ? Size : 0};
  return Reader;
}

// TRUE when Length bytes at Offset lie inside the span (overflow-safe).
inline BOOLEAN ReaderHas(const BOUNDED_READER* Reader, UINTN Offset, UINTN Length) {
  return Offset <= Reader->Size && Length <= Reader->Size - Offset;
}

// Pointer to Length bytes at Offset, or none when they do not lie inside the span.
inline const UINT8* ReaderPointer(const BOUNDED_READER* Reader, UINTN Offset, UINTN Length) {
  return ReaderHas(Reader, Offset, Length) ? Reader->Data + Offset : nullptr;
}

// Copies Length bytes at Offset; FALSE (and nothing copied) when they are not all there.
BOOLEAN ReaderReadBytes(const BOUNDED_READER* Reader, UINTN Offset, VOID* Destination,
                        UINTN Length);
BOOLEAN ReaderRead8(const BOUNDED_READER* Reader, UINTN Offset, UINT8* Value);
BOOLEAN ReaderRead16(const BOUNDED_READER* Reader, UINTN Offset, UINT16* Value);
BOOLEAN ReaderRead32(const BOUNDED_READER* Reader, UINTN Offset, UINT32* Value);
BOOLEAN ReaderRead64(const BOUNDED_READER* Reader, UINTN Offset, UINT64* Value);

// The sub-span of Length bytes at Offset; FALSE when it does not lie inside.
BOOLEAN ReaderSlice(const BOUNDED_READER* Reader, UINTN Offset, UINTN Length,
                    BOUNDED_READER* Slice);
