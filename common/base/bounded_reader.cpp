// Checked reads of outside data.
#include "common/base/bounded_reader.h"

#include "common/base/memory.h"

// Takes each range through ReaderPointer, which gives null unless it fits the span, so no byte is
// touched before the check. The fixed-width reads share ReadLittleEndian, which gathers the bytes
// in 64 bits, and leave the caller's value unwritten on failure. A slice is a view into the same
// memory, not a copy, so it must not outlive the buffer.
BOOLEAN ReaderReadBytes(const BOUNDED_READER* Reader, UINTN Offset, VOID* Destination,
                        UINTN Length) {
  const UINT8* Source = ReaderPointer(Reader, Offset, Length);
  if (Source == nullptr) {
    return FALSE;
  }
  CopyMem(Destination, Source, Length);
  return TRUE;
}

// Little-endian assembly of Width bytes, so the result does not depend on alignment.
static BOOLEAN ReadLittleEndian(const BOUNDED_READER* Reader, UINTN Offset, UINTN Width,
                                UINT64* Value) {
  const UINT8* Source = ReaderPointer(Reader, Offset, Width);
  if (Source == nullptr) {
    return FALSE;
  }
  UINT64 Result = 0;
  // Goes from the last byte to the first, as the last is the most significant: bytes 34 12 give
  // 0x12, then 0x1234.
  for (UINTN Index = Width; Index > 0; Index--) {
    Result = (Result << 8) | Source[Index - 1];
  }
  *Value = Result;
  return TRUE;
}

BOOLEAN ReaderRead8(const BOUNDED_READER* Reader, UINTN Offset, UINT8* Value) {
  UINT64 Wide;
  if (!ReadLittleEndian(Reader, Offset, 1, &Wide)) {
    return FALSE;
  }
  *Value = static_cast<UINT8>(Wide);
  return TRUE;
}

// Two bytes fill only the low 16 bits of Wide, so the cast loses nothing.
BOOLEAN ReaderRead16(const BOUNDED_READER* Reader, UINTN Offset, UINT16* Value) {
  UINT64 Wide;
  if (!ReadLittleEndian(Reader, Offset, 2, &Wide)) {
    return FALSE;
  }
  *Value = static_cast<UINT16>(Wide);
  return TRUE;
}

BOOLEAN ReaderRead32(const BOUNDED_READER* Reader, UINTN Offset, UINT32* Value) {
  UINT64 Wide;
  if (!ReadLittleEndian(Reader, Offset, 4, &Wide)) {
    return FALSE;
  }
  *Value = static_cast<UINT32>(Wide);
  return TRUE;
}

BOOLEAN ReaderRead64(const BOUNDED_READER* Reader, UINTN Offset, UINT64* Value) {
  return ReadLittleEndian(Reader, Offset, 8, Value);
}

BOOLEAN ReaderSlice(const BOUNDED_READER* Reader, UINTN Offset, UINTN Length,
                    BOUNDED_READER* Slice) {
  // An empty slice at the very end of a non-null span, with Offset equal to Size, is accepted.
  const UINT8* Start = ReaderPointer(Reader, Offset, Length);
  if (Start == nullptr) {
    return FALSE;
  }
  Slice->Data = Start;
  Slice->Size = Length;
  return TRUE;
}
