// Cache records: each cache HOB's fields and string set behind a type-7 header, in the long form
// from SMBIOS 3.1 on. A HOB whose string set is not closed by a double NUL inside it is passed
// over: no structure without its end is handed to SMBIOS.
#include "board/smbios/processor_cache_records.h"
#include "board/smbios/smbios_record.h"
#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/layouts/smbios.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"
#include "common/helpers/pool.h"

EFI_SMBIOS_HANDLE mCacheHandles[CACHE_HANDLE_PROCESSORS * CACHE_HANDLE_LEVELS];

VOID ResetCacheHandles() {
  for (EFI_SMBIOS_HANDLE& Handle : mCacheHandles) {
    Handle = SMBIOS_TYPE4_NO_CACHE_HANDLE;
  }
}

// Cache HOB data: processor index, 2 unused bytes, then the type-7 fields from offset 4 at the
// record's own offsets, then the string set.
static constexpr UINTN CACHE_HOB_PROCESSOR_OFFSET = 0;
static constexpr UINTN CACHE_HOB_FIELDS_OFFSET = 4;
static constexpr UINTN CACHE_HOB_STRINGS_OFFSET = 27;
static constexpr UINT8 CACHE_LEVEL_MASK = 0x7;

// SMBIOS 3.1 brought the two 32-bit cache sizes.
static BOOLEAN LongCacheForm(const EFI_SMBIOS_PROTOCOL* Smbios) {
  return Smbios->MajorVersion > 3 || (Smbios->MajorVersion == 3 && Smbios->MinorVersion >= 1);
}

EFI_STATUS AddCacheRecords() {
  EFI_SMBIOS_PROTOCOL* Smbios = LocateSmbios();
  if (Smbios == nullptr) {
    return EFI_UNSUPPORTED;
  }
  const UINTN Length =
      LongCacheForm(Smbios) ? sizeof(SMBIOS_TABLE_TYPE7) : SMBIOS_TYPE7_SHORT_LENGTH;
  HOB_WALK Walk;
  HOB_RECORD Record;
  BOUNDED_READER Data;
  HobWalkStart(&Walk, HobListHead());
  while (HobWalkNextGuid(&Walk, &gCacheInfoHobGuid, &Record, &Data)) {
    UINT16 Processor;
    UINTN StringSetSize;
    if (!ReaderRead16(&Data, CACHE_HOB_PROCESSOR_OFFSET, &Processor) ||
        Processor >= CACHE_HANDLE_PROCESSORS ||
        !SmbiosStringSetSize(&Data, CACHE_HOB_STRINGS_OFFSET, &StringSetSize)) {
      continue;
    }
    UINT8* Buffer = static_cast<UINT8*>(PoolAllocateZeroed(Length + StringSetSize));
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    SMBIOS_TABLE_TYPE7* Cache = reinterpret_cast<SMBIOS_TABLE_TYPE7*>(Buffer);
    Cache->Hdr.Type = SMBIOS_TYPE_CACHE_INFORMATION;
    Cache->Hdr.Length = static_cast<UINT8>(Length);
    ReaderReadBytes(&Data, CACHE_HOB_FIELDS_OFFSET, Buffer + CACHE_HOB_FIELDS_OFFSET,
                    Length - CACHE_HOB_FIELDS_OFFSET);
    ReaderReadBytes(&Data, CACHE_HOB_STRINGS_OFFSET, Buffer + Length, StringSetSize);
    const UINTN Level = (Cache->CacheConfiguration & CACHE_LEVEL_MASK) + 1;
    EFI_SMBIOS_HANDLE Handle = 0;
    EFI_STATUS Status = AddSmbiosRecord(Smbios, Buffer, &Handle);
    PoolFree(Buffer);
    if (EFI_ERROR(Status)) {
      return Status; // later HOBs are not handled
    }
    if (Level <= CACHE_HANDLE_LEVELS) {
      mCacheHandles[Processor * CACHE_HANDLE_LEVELS + (Level - 1)] = Handle;
    }
  }
  return EFI_SUCCESS;
}
