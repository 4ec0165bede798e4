// Turns each FVI HOB into an FVI record. Entries and strings are copied as they stand. A HOB whose
// count, entries and string set do not lie inside it is skipped, and so is one with more entries
// than a record can describe: cutting it short would publish a list its producer never made.
#include "board/smbios/fvi_hob_records.h"

#include "board/smbios/fvi_record.h"
#include "board/smbios/smbios_record.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"
#include "common/helpers/pool.h"

EFI_STATUS AddFviRecordsFromHobs() {
  EFI_SMBIOS_PROTOCOL* Smbios = LocateSmbios();
  if (Smbios == nullptr) {
    return EFI_UNSUPPORTED;
  }
  HOB_WALK Walk;
  HOB_RECORD Record;
  BOUNDED_READER Data;
  HobWalkStart(&Walk, HobListHead());
  while (HobWalkNextGuid(&Walk, &gFviRecordHobGuid, &Record, &Data)) {
    UINT8 Count;
    UINTN StringSetSize;
    if (!ReaderRead8(&Data, FVI_HOB_COUNT_OFFSET, &Count) || Count > FVI_MAX_ENTRIES ||
        !SmbiosStringSetSize(&Data, FVI_HOB_ENTRIES_OFFSET + Count * sizeof(FVI_ENTRY),
                             &StringSetSize)) {
      continue;
    }
    UINTN FormattedLength = FviFormattedLength(Count);
    UINT8* Buffer = static_cast<UINT8*>(PoolAllocateZeroed(FormattedLength + StringSetSize));
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    FVI_RECORD_HEADER* Header = reinterpret_cast<FVI_RECORD_HEADER*>(Buffer);
    Header->Header.Type = SMBIOS_TYPE_FVI;
    Header->Header.Length = static_cast<UINT8>(FormattedLength);
    // Count, entries and string set, as the HOB holds them.
    ReaderReadBytes(&Data, FVI_HOB_COUNT_OFFSET, Buffer + offsetof(FVI_RECORD_HEADER, Count),
                    FormattedLength - offsetof(FVI_RECORD_HEADER, Count) + StringSetSize);
    AddSmbiosRecord(Smbios, Buffer, nullptr);
    PoolFree(Buffer);
  }
  return EFI_SUCCESS;
}
