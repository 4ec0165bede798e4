// Search of firmware-management instances by their first image descriptor, and removal of the
// instances a capsule's drivers added. A descriptor list is outside data: only what the
// instance reports it wrote is read.
#include "capsule/fmp_instances.h"

#include "capsule/update_pass.h"
#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/services.h"
#include "common/helpers/fmp_image_info.h"
#include "common/helpers/pool.h"

// Walks the current handle list for instances that fit a payload, and at the end takes away those
// missing from the snapshot in mFmpHandlesAtStart. The caller fills this list before the first
// search and keeps the snapshot until RemoveAddedFmpInstances has run, which also empties the
// list. Each search asks the instances anew for their first image descriptor.
EFI_HANDLE* mFmpHandlesNow = nullptr;
UINTN mFmpHandleCountNow = 0;

// Result of asking one instance: it matches, it does not, or memory ran out.
enum FMP_MATCH { FmpNoMatch, FmpMatch, FmpOutOfMemory };

static FMP_MATCH InstanceMatches(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp, const EFI_GUID* Type,
                                 UINT64 HardwareInstance) {
  FMP_FIRST_IMAGE First;
  EFI_STATUS Status = FmpFirstImage(Fmp, &First);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return FmpOutOfMemory;
  }
  if (Status != EFI_SUCCESS || !CompareGuid(&First.ImageTypeId, Type)) {
    return FmpNoMatch;
  }
  if (HardwareInstance == 0) {
    return FmpMatch;
  }
  // An instance that reports no hardware instance does not match a payload that names one.
  return First.HasHardwareInstance && First.HardwareInstance == HardwareInstance ? FmpMatch
                                                                                 : FmpNoMatch;
}

// Position moves only on a match, so repeated calls visit each match once: with matches at 1 and 3
// it goes from 0 to 2, then to 4. A null result ends the walk and can also mean that memory ran
// out.
EFI_HANDLE FindFmpInstance(UINTN* Position, const EFI_GUID* Type, UINT64 HardwareInstance) {
  for (UINTN I = *Position; I < mFmpHandleCountNow; I++) {
    VOID* Interface;
    if (EFI_ERROR(gBS->HandleProtocol(mFmpHandlesNow[I], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                      &Interface))) {
      continue;
    }
    FMP_MATCH Match = InstanceMatches(static_cast<EFI_FIRMWARE_MANAGEMENT_PROTOCOL*>(Interface),
                                      Type, HardwareInstance);
    // Running out of memory stops the search, while an instance that fails in another way is
    // passed over.
    if (Match == FmpOutOfMemory) {
      return nullptr;
    }
    if (Match == FmpMatch) {
      *Position = I + 1;
      return mFmpHandlesNow[I];
    }
  }
  return nullptr;
}

// Compares handle values only. With an empty snapshot every handle counts as added.
static BOOLEAN WasThereAtStart(EFI_HANDLE Handle) {
  for (UINTN I = 0; I < mFmpHandleCountAtStart; I++) {
    if (mFmpHandlesAtStart[I] == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID RemoveAddedFmpInstances() {
  for (UINTN I = 0; I < mFmpHandleCountNow; I++) {
    VOID* Interface;
    // Uninstalling needs the interface pointer, so it is looked up again; a handle that no longer
    // carries the protocol is skipped.
    if (!WasThereAtStart(mFmpHandlesNow[I]) &&
        !EFI_ERROR(gBS->HandleProtocol(mFmpHandlesNow[I], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                       &Interface))) {
      gBS->UninstallProtocolInterface(mFmpHandlesNow[I], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                      Interface);
    }
  }
  PoolFree(mFmpHandlesNow);
  // Pointer and count are cleared together, so that a later search does not read the freed list.
  mFmpHandlesNow = nullptr;
  mFmpHandleCountNow = 0;
}
