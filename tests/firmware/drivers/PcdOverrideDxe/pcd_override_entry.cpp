// A test driver for stock firmware: reinstalls the PCD protocol with its own answers for the
// Boolean tokens the "PcdBoolOverride" variable names, forwarding every other call. Stock
// firmware's token numbers mean other PCDs than the board's, so a run sets the ones it needs.
#include "tests/firmware/drivers/PcdOverrideDxe/pcd_override.h"

#include "common/base/memory.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/pcd.h"
#include "common/firmware_services/services.h"

namespace {

PCD_PROTOCOL* mOriginal = nullptr;
PCD_PROTOCOL mWrapped;
PCD_BOOL_OVERRIDE mOverrides[PCD_BOOL_OVERRIDE_MAX];
UINTN mOverrideCount = 0;

BOOLEAN EFIAPI OverriddenGetBool(UINTN TokenNumber) {
  for (UINTN Index = 0; Index < mOverrideCount; Index++) {
    if (mOverrides[Index].Token == TokenNumber) {
      return mOverrides[Index].Value != 0;
    }
  }
  return mOriginal->GetBool(TokenNumber);
}

EFI_STATUS EFIAPI PcdOverrideEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  UINTN Size = sizeof(mOverrides);
  EFI_STATUS Status = gRT->GetVariable(PCD_BOOL_OVERRIDE_VARIABLE, &PCD_BOOL_OVERRIDE_GUID, nullptr,
                                       &Size, mOverrides);
  if (EFI_ERROR(Status)) {
    return Status; // nothing to override: the driver does not stay
  }
  mOverrideCount = Size / sizeof(PCD_BOOL_OVERRIDE);

  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  Status = gBS->LocateHandleBuffer(ByProtocol, &PCD_PROTOCOL_GUID, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = Handles[0];
  gBS->FreePool(Handles);
  Status = gBS->HandleProtocol(Handle, &PCD_PROTOCOL_GUID, reinterpret_cast<VOID**>(&mOriginal));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(&mWrapped, mOriginal, sizeof(mWrapped));
  mWrapped.GetBool = OverriddenGetBool;
  return gBS->ReinstallProtocolInterface(Handle, &PCD_PROTOCOL_GUID, mOriginal, &mWrapped);
}

} // namespace

EFI_DRIVER_ENTRY_POINT(PcdOverrideEntry)
