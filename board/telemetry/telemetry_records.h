// The telemetry table's record layouts and the telemetry entry that HOBs and adapters hand over.
#pragma once

#include "common/base/bounded_reader.h"
#include "common/firmware_services/efi_types.h"

// Telemetry entry: a 40-byte head copied unchanged, then a NUL-terminated UCS-2 string.
inline constexpr UINTN TELEMETRY_ENTRY_HEAD_SIZE = 40;
inline constexpr UINTN TELEMETRY_ENTRY_MIN_SIZE = TELEMETRY_ENTRY_HEAD_SIZE + 2;

inline constexpr UINT16 PTDT_ENTRY_RECORD_TYPE = 0;
inline constexpr UINT16 PTDT_INFO_RECORD_TYPE = 1;
inline constexpr UINT8 PTDT_RECORD_REVISION = 1;

#pragma pack(push, 1)
// Opens an entry record; the telemetry entry follows unchanged.
struct PTDT_ENTRY_RECORD {
  UINT16 Type; // 0
  UINT16 Length;
  UINT8 Revision;
  UINT8 Reserved[3];
};

// Opens an information record; the device text and the adapter data follow.
struct PTDT_INFO_RECORD {
  UINT16 Type; // 1
  UINT16 Length;
  UINT8 Revision;
  UINT8 Reserved[2];
  UINT8 HealthFlag; // 0: reported as a hardware error record
  EFI_GUID Guid;    // the information type
  UINT32 DataOffset;
};
#pragma pack(pop)
static_assert(sizeof(PTDT_ENTRY_RECORD) == 8);
static_assert(sizeof(PTDT_INFO_RECORD) == 28);
static_assert(offsetof(PTDT_INFO_RECORD, HealthFlag) == 7);
static_assert(offsetof(PTDT_INFO_RECORD, Guid) == 8);
static_assert(offsetof(PTDT_INFO_RECORD, DataOffset) == 24);

// Every record opens with Type, Length and Revision; a walk stops at a Length of 5 or less.
inline constexpr UINTN PTDT_RECORD_MIN_LENGTH = 5;

// The four information types, in the order the body carries them; ended by none.
extern const EFI_GUID* const mTelemetryInfoTypes[5];

// Where a fill pass writes: the next byte and the room left before the buffer's end.
struct BODY_CURSOR {
  UINT8* Position;
  UINTN Room;
};

// Copies Length bytes to the cursor and advances it; FALSE (nothing written) when they do not fit.
BOOLEAN CursorWrite(BODY_CURSOR* Cursor, const VOID* Bytes, UINTN Length);

// Measures up to Count telemetry entries at the start of Block: the number whose string ends
// inside the block, one after the other, and their bytes. The walk stops at the first entry
// that does not end inside the block.
VOID MeasureTelemetryEntries(const BOUNDED_READER* Block, UINT16 Count, UINT16* Complete,
                             UINTN* Bytes);

// One information record of the table, its fields read.
struct INFO_RECORD_VIEW {
  BOUNDED_READER Bytes; // the whole record
  UINT8 HealthFlag;
  EFI_GUID Guid;
  UINT32 DataOffset;
};

// The fields of the information record in Bytes; FALSE when it cannot hold its own header.
BOOLEAN ViewInfoRecord(const BOUNDED_READER* Bytes, INFO_RECORD_VIEW* View);

// Steps through a table body's records: from its start while the offset is below body size - 5,
// ending at a record of Length 5 or less or one that reaches past the body.
struct RECORD_WALK {
  BOUNDED_READER Body;
  UINTN Offset;
};

// Starts a walk over the body of the table Table, of Length bytes (header included).
VOID RecordWalkStart(RECORD_WALK* Walk, const VOID* Table, UINTN Length);
// The next record, its Type and its Length bytes; FALSE at the end of the walk.
BOOLEAN RecordWalkNext(RECORD_WALK* Walk, UINT16* Type, BOUNDED_READER* Record);
