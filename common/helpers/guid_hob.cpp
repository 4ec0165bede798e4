// Finds GUID-extension HOBs by name.
#include "common/helpers/guid_hob.h"

#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"

const EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID* Name) {
  HOB_WALK Walk;
  HOB_RECORD Record;
  BOUNDED_READER Data;
  HobWalkStart(&Walk, HobListHead());
  if (!HobWalkNextGuid(&Walk, Name, &Record, &Data)) {
    return nullptr;
  }
  return reinterpret_cast<const EFI_HOB_GUID_TYPE*>(Record.Bytes.Data);
}

BOUNDED_READER GuidHobData(const EFI_HOB_GUID_TYPE* Hob) {
  if (Hob == nullptr) {
    return MakeReader(nullptr, 0);
  }
  // FindGuidHob checked that the whole record, as long as its length says, lies in the list.
  BOUNDED_READER Header = MakeReader(Hob, sizeof(EFI_HOB_GUID_TYPE));
  UINT16 Length = 0;
  ReaderRead16(&Header, offsetof(EFI_HOB_GENERIC_HEADER, HobLength), &Length);
  if (Length < sizeof(EFI_HOB_GUID_TYPE)) {
    return MakeReader(nullptr, 0);
  }
  return MakeReader(reinterpret_cast<const UINT8*>(Hob) + sizeof(EFI_HOB_GUID_TYPE),
                    Length - sizeof(EFI_HOB_GUID_TYPE));
}
