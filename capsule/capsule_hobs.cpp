// Walks the HOB list for capsule HOBs. A capsule HOB too short to hold its base address is
// passed over.
#include "capsule/capsule_hobs.h"

#include "capsule/capsule_state.h"
#include "capsule/process_capsule.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"

VOID ProcessCapsuleHobs() {
  HOB_WALK Walk;
  HOB_RECORD Record;
  HobWalkStart(&Walk, HobListHead());
  while (HobWalkNext(&Walk, &Record)) {
    UINT64 BaseAddress;
    if (Record.Type != EFI_HOB_TYPE_UEFI_CAPSULE ||
        !ReaderRead64(&Record.Bytes, offsetof(EFI_HOB_UEFI_CAPSULE, BaseAddress), &BaseAddress)) {
      continue;
    }
    mBackupWanted = TRUE;
    ProcessCapsule(reinterpret_cast<const EFI_CAPSULE_HEADER*>(static_cast<UINTN>(BaseAddress)),
                   nullptr, nullptr);
  }
}
