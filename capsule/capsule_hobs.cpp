// Walks the HOB list for capsule HOBs. A capsule HOB too short to hold its base address and
// length is passed over; a capsule that ends the pass ends the walk.
#include "capsule/capsule_hobs.h"

#include "capsule/process_capsule.h"
#include "capsule/update_pass.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"

BOOLEAN ProcessCapsuleHobs() {
  HOB_WALK Walk;
  HOB_RECORD Record;
  HobWalkStart(&Walk, HobListHead());
  while (HobWalkNext(&Walk, &Record)) {
    UINT64 BaseAddress;
    UINT64 Length;
    if (Record.Type != EFI_HOB_TYPE_UEFI_CAPSULE ||
        !ReaderRead64(&Record.Bytes, offsetof(EFI_HOB_UEFI_CAPSULE, BaseAddress), &BaseAddress) ||
        !ReaderRead64(&Record.Bytes, offsetof(EFI_HOB_UEFI_CAPSULE, Length), &Length) ||
        BaseAddress == 0) {
      continue;
    }
    mBackupWanted = TRUE;
    if (ProcessCapsule(reinterpret_cast<const EFI_CAPSULE_HEADER*>(static_cast<UINTN>(BaseAddress)),
                       static_cast<UINTN>(Length), nullptr, nullptr)) {
      return TRUE;
    }
  }
  return FALSE;
}
