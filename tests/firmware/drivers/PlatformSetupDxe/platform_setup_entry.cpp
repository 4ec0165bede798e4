// A test driver for a firmware image: the setup defaults a platform's setup driver would leave
// before the board driver runs. "SaSetup" with DMA protection disabled (written only when the
// variable is absent, so a run may write its own) and the PCD answer that keeps the DIMM prompt
// off, read by PcdOverrideDxe.
#include "board/startup/setup_variables.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/PcdOverrideDxe/pcd_override.h"

namespace {

// Token 449 is the board driver's invalid-DIMM-population PCD.
constexpr PCD_BOOL_OVERRIDE kPcdAnswers[] = {{449, 0}};

EFI_STATUS WriteSaSetupDefault() {
  static UINT8 SaSetup[SA_SETUP_VARIABLE_SIZE];
  UINTN Size = sizeof(SaSetup);
  EFI_STATUS Status =
      gRT->GetVariable(SA_SETUP_VARIABLE_NAME, &gSaSetupVariableGuid, nullptr, &Size, SaSetup);
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }
  for (UINTN Index = 0; Index < sizeof(SaSetup); Index++) {
    SaSetup[Index] = 0;
  }
  return gRT->SetVariable(SA_SETUP_VARIABLE_NAME, &gSaSetupVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                              EFI_VARIABLE_RUNTIME_ACCESS,
                          sizeof(SaSetup), SaSetup);
}

EFI_STATUS EFIAPI PlatformSetupEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  WriteSaSetupDefault();
  gRT->SetVariable(PCD_BOOL_OVERRIDE_VARIABLE, &PCD_BOOL_OVERRIDE_GUID,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(kPcdAnswers),
                   const_cast<PCD_BOOL_OVERRIDE*>(kPcdAnswers));
  // Nothing stays resident.
  return EFI_ABORTED;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(PlatformSetupEntry)
