// The information-type list, the fill-pass cursor and the bounded walk over telemetry entries.
#include "board/telemetry/telemetry_records.h"

#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"

// Keeps telemetry writes and reads inside their buffers. Fill passes append through a cursor that
// gives up room as it advances, and MeasureTelemetryEntries finds where variable-length entries
// end. To read a table back, RecordWalkStart must come first; RecordWalkNext then yields one
// record per call, and ViewInfoRecord decodes an information record's fields. Progress is held in
// the caller's structures.
const EFI_GUID* const mTelemetryInfoTypes[5] = {&gTelemetryInfoType0Guid, &gTelemetryInfoType1Guid,
                                                &gTelemetryInfoType2Guid, &gTelemetryInfoType3Guid,
                                                nullptr};

BOOLEAN CursorWrite(BODY_CURSOR* Cursor, const VOID* Bytes, UINTN Length) {
  if (Length > Cursor->Room) {
    return FALSE;
  }
  CopyMem(Cursor->Position, Bytes, Length);
  Cursor->Position += Length;
  Cursor->Room -= Length;
  return TRUE;
}

// Bytes of the entry at Offset, or 0 when its string does not end inside the block or the entry
// is too long for an entry record.
static UINTN EntrySize(const BOUNDED_READER* Block, UINTN Offset) {
  if (!ReaderHas(Block, Offset, TELEMETRY_ENTRY_MIN_SIZE)) {
    return 0;
  }
  // Scans the string in 2-byte steps: for the text AB the NUL lies at byte 44 of the entry, so its
  // size is 46.
  for (UINTN At = Offset + TELEMETRY_ENTRY_HEAD_SIZE; ReaderHas(Block, At, 2); At += 2) {
    UINT16 Character = 0;
    ReaderRead16(Block, At, &Character);
    if (Character == 0) {
      UINTN Size = At + 2 - Offset;
      // An entry record's 16-bit Length must hold the entry and its 8-byte header.
      return Size <= 0xFFFF - sizeof(PTDT_ENTRY_RECORD) ? Size : 0;
    }
  }
  return 0;
}

VOID MeasureTelemetryEntries(const BOUNDED_READER* Block, UINT16 Count, UINT16* Complete,
                             UINTN* Bytes) {
  *Complete = 0;
  *Bytes = 0;
  // *Bytes doubles as the next entry's offset; after a size of 0 that offset is unknown, so the
  // walk cannot skip ahead.
  while (*Complete < Count) {
    UINTN Size = EntrySize(Block, *Bytes);
    if (Size == 0) {
      return;
    }
    *Bytes += Size;
    (*Complete)++;
  }
}

BOOLEAN ViewInfoRecord(const BOUNDED_READER* Bytes, INFO_RECORD_VIEW* View) {
  View->Bytes = *Bytes;
  return ReaderRead8(Bytes, offsetof(PTDT_INFO_RECORD, HealthFlag), &View->HealthFlag) &&
         ReaderReadBytes(Bytes, offsetof(PTDT_INFO_RECORD, Guid), &View->Guid,
                         sizeof(View->Guid)) &&
         ReaderRead32(Bytes, offsetof(PTDT_INFO_RECORD, DataOffset), &View->DataOffset);
}

inline constexpr UINTN TABLE_HEADER_SIZE = 36;

VOID RecordWalkStart(RECORD_WALK* Walk, const VOID* Table, UINTN Length) {
  const BOUNDED_READER Whole = MakeReader(Table, Length);
  // A table no longer than its header keeps this empty body, and the first RecordWalkNext returns
  // FALSE.
  Walk->Body = MakeReader(nullptr, 0);
  Walk->Offset = 0;
  if (Length > TABLE_HEADER_SIZE) {
    ReaderSlice(&Whole, TABLE_HEADER_SIZE, Length - TABLE_HEADER_SIZE, &Walk->Body);
  }
}

BOOLEAN RecordWalkNext(RECORD_WALK* Walk, UINT16* Type, BOUNDED_READER* Record) {
  // The size test comes first so that the unsigned subtraction cannot wrap on a tiny body.
  if (Walk->Body.Size <= PTDT_RECORD_MIN_LENGTH ||
      Walk->Offset >= Walk->Body.Size - PTDT_RECORD_MIN_LENGTH) {
    return FALSE;
  }
  UINT16 Length = 0;
  if (!ReaderRead16(&Walk->Body, Walk->Offset, Type) ||
      !ReaderRead16(&Walk->Body, Walk->Offset + 2, &Length) || Length <= PTDT_RECORD_MIN_LENGTH ||
      !ReaderSlice(&Walk->Body, Walk->Offset, Length, Record)) {
    return FALSE;
  }
  // Length is at least 6 and fits the body here, so each step advances and Offset never passes
  // Body.Size.
  Walk->Offset += Length;
  return TRUE;
}
