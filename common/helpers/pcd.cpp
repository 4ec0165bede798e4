// Locates the PCD protocol on first use.
#include "common/helpers/pcd.h"

#include "common/firmware_services/services.h"

// Keeps the PCD interface after the first successful lookup; a failed lookup leaves mPcd null, so
// the next call retries.
PCD_PROTOCOL* mPcd = nullptr;

PCD_PROTOCOL* CachedPcdProtocol() {
  if (mPcd == nullptr) {
    VOID* Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, &Interface))) {
      mPcd = static_cast<PCD_PROTOCOL*>(Interface);
    }
  }
  return mPcd;
}
