// The one walk over the HOB list. Every HOB is outside data: the walk bounds the list by the
// hand-off HOB's end-of-list address when the list opens with one, stops at a record shorter
// than its own header or reaching past that bound, and hands out each record as a bounded span.
#pragma once

#include "common/base/bounded_reader.h"
#include "common/firmware_services/efi_hob.h"

// Bytes a walk may cover when no bound is known: the list opens without a hand-off HOB, or its
// end-of-list address lies outside the list.
inline constexpr UINTN HOB_LIST_UNBOUNDED_SIZE = 0x10000000;

struct HOB_WALK {
  BOUNDED_READER List; // from the list start to the end of its end-of-list record
  UINTN Offset;        // next record
};

// One record of the list: its type and all its bytes, header included.
struct HOB_RECORD {
  UINT16 Type;
  BOUNDED_READER Bytes;
};

// Starts a walk at the first record of the list at HobList (none walks nothing).
VOID HobWalkStart(HOB_WALK* Walk, const VOID* HobList);
// The next record before the end-of-list record; FALSE at the end or at a malformed record.
BOOLEAN HobWalkNext(HOB_WALK* Walk, HOB_RECORD* Record);
// The next GUID-extension record named Name, with its data (the bytes after the name).
// Records too short to hold a name are passed over.
BOOLEAN HobWalkNextGuid(HOB_WALK* Walk, const EFI_GUID* Name, HOB_RECORD* Record,
                        BOUNDED_READER* Data);
