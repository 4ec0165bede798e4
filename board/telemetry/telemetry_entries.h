// Telemetry entries wrapped into entry records, and the entries that HOBs hand over.
#pragma once

#include "board/telemetry/telemetry_records.h"

// Wraps Count telemetry entries at Source into entry records in a new pool buffer (*Wrapped).
// *Size holds the bytes of the source entries on entry and grows by 8 x Count. Without Source
// only the size is computed. The copy never reads past *Size source bytes nor writes past the
// buffer; entries after one whose string does not end inside the source are left out.
EFI_STATUS WrapTelemetryEntries(const VOID* Source, VOID** Wrapped, UINT64* Size, UINT16 Count);

// Entry records of every telemetry HOB whose one entry fills exactly the size it declares, in
// HOB-list order: *Size receives their bytes; with a cursor they are also written there.
VOID CollectHobEntries(BODY_CURSOR* Cursor, UINT32* Size);
