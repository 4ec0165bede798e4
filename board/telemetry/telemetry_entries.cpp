// Entry records: wrapping of telemetry entries and the entries of telemetry HOBs.
#include "board/telemetry/telemetry_entries.h"

#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"
#include "common/helpers/pool.h"

static_assert(HOB_LIST_UNBOUNDED_SIZE < 0xFFFFFFFFULL - 0x10000,
              "the entry records of one walk fit in 32 bits with room for one more record");

// The HOB data opens with a 26-byte prefix whose 16-bit field at byte 2 is the total size.
inline constexpr UINTN TELEMETRY_HOB_PREFIX_SIZE = 26;
inline constexpr UINTN TELEMETRY_HOB_TOTAL_SIZE_OFFSET = 2;

EFI_STATUS WrapTelemetryEntries(const VOID* Source, VOID** Wrapped, UINT64* Size, UINT16 Count) {
  if (Wrapped == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT64 SourceSize = *Size;
  const UINT64 Headers = 8ULL * Count;
  if (SourceSize > ~0ULL - Headers) {
    return EFI_INVALID_PARAMETER;
  }
  *Size = SourceSize + Headers;
  *Wrapped = nullptr;
  if (Source == nullptr) {
    return EFI_SUCCESS;
  }
  UINT8* Output = static_cast<UINT8*>(PoolAllocateZeroed(*Size));
  if (Output == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const BOUNDED_READER Entries = MakeReader(Source, SourceSize);
  UINT16 Complete = 0;
  UINTN Bytes = 0;
  MeasureTelemetryEntries(&Entries, Count, &Complete, &Bytes);
  BODY_CURSOR Cursor = {Output, *Size};
  UINTN Offset = 0;
  for (UINT16 Index = 0; Index < Complete; Index++) {
    BOUNDED_READER Rest;
    ReaderSlice(&Entries, Offset, Entries.Size - Offset, &Rest);
    UINT16 One = 0;
    UINTN EntryBytes = 0;
    MeasureTelemetryEntries(&Rest, 1, &One, &EntryBytes);
    PTDT_ENTRY_RECORD Header = {PTDT_ENTRY_RECORD_TYPE,
                                static_cast<UINT16>(EntryBytes + sizeof(PTDT_ENTRY_RECORD)),
                                PTDT_RECORD_REVISION,
                                {0, 0, 0}};
    CursorWrite(&Cursor, &Header, sizeof(Header));
    CursorWrite(&Cursor, Rest.Data, EntryBytes);
    Offset += EntryBytes;
  }
  *Wrapped = Output;
  return EFI_SUCCESS;
}

// The one entry of a telemetry HOB, or FALSE when the HOB does not qualify: its total size must
// exceed the prefix, lie inside the HOB, and end exactly where the entry's string ends.
static BOOLEAN HobEntry(const BOUNDED_READER* Data, BOUNDED_READER* Entry) {
  UINT16 TotalSize = 0;
  if (!ReaderRead16(Data, TELEMETRY_HOB_TOTAL_SIZE_OFFSET, &TotalSize) ||
      TotalSize <= TELEMETRY_HOB_PREFIX_SIZE ||
      !ReaderSlice(Data, TELEMETRY_HOB_PREFIX_SIZE, TotalSize - TELEMETRY_HOB_PREFIX_SIZE, Entry)) {
    return FALSE;
  }
  UINT16 Complete = 0;
  UINTN Bytes = 0;
  MeasureTelemetryEntries(Entry, 1, &Complete, &Bytes);
  return Complete == 1 && Bytes == Entry->Size;
}

VOID CollectHobEntries(BODY_CURSOR* Cursor, UINT32* Size) {
  *Size = 0;
  HOB_WALK Walk;
  HobWalkStart(&Walk, HobListHead());
  HOB_RECORD Record;
  BOUNDED_READER Data;
  while (HobWalkNextGuid(&Walk, &gTelemetryHobGuid, &Record, &Data)) {
    BOUNDED_READER Entry;
    if (!HobEntry(&Data, &Entry)) {
      continue;
    }
    // A record that would take the total past 32 bits is left out before anything is
    // allocated for it. The walk never covers more than HOB_LIST_UNBOUNDED_SIZE bytes, so no
    // list of today's form gets there; the check keeps the sum sound if that bound grows.
    if (static_cast<UINT64>(*Size) + Entry.Size + sizeof(PTDT_ENTRY_RECORD) > 0xFFFFFFFFULL) {
      continue;
    }
    UINT64 RecordSize = Entry.Size;
    VOID* Wrapped = nullptr;
    EFI_STATUS Status =
        WrapTelemetryEntries(Cursor != nullptr ? Entry.Data : nullptr, &Wrapped, &RecordSize, 1);
    if (Status == EFI_OUT_OF_RESOURCES) {
      *Size = 0; // the fill pass cannot go on
      return;
    }
    if (EFI_ERROR(Status)) {
      continue;
    }
    if (Cursor != nullptr) {
      BOOLEAN Written = CursorWrite(Cursor, Wrapped, RecordSize);
      PoolFree(Wrapped);
      if (!Written) {
        return; // the sources grew since the sizing pass
      }
    }
    *Size += static_cast<UINT32>(RecordSize);
  }
}
