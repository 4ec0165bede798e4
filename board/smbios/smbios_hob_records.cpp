// Passes SMBIOS structures from HOBs to the SMBIOS protocol unchanged. A HOB whose data is not
// one whole structure (formatted area and closed string set inside the HOB) is passed over, so
// the protocol never reads past the HOB.
#include "board/smbios/smbios_hob_records.h"

#include "board/smbios/smbios_record.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"

static BOOLEAN IsWholeStructure(const BOUNDED_READER* Data) {
  UINT8 Length;
  UINTN StringSetSize;
  return ReaderRead8(Data, offsetof(EFI_SMBIOS_TABLE_HEADER, Length), &Length) &&
         Length >= sizeof(EFI_SMBIOS_TABLE_HEADER) &&
         SmbiosStringSetSize(Data, Length, &StringSetSize);
}

VOID AddSmbiosRecordsFromHobs() {
  EFI_SMBIOS_PROTOCOL* Smbios = LocateSmbios();
  if (Smbios == nullptr) {
    return;
  }
  HOB_WALK Walk;
  HOB_RECORD Record;
  BOUNDED_READER Data;
  HobWalkStart(&Walk, HobListHead());
  while (HobWalkNextGuid(&Walk, &gSmbiosRecordHobGuid, &Record, &Data)) {
    if (IsWholeStructure(&Data)) {
      AddSmbiosRecord(Smbios, const_cast<UINT8*>(Data.Data), nullptr);
    }
  }
}
