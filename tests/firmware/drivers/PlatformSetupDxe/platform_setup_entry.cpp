// A test driver for a firmware image: the setup defaults a platform's setup driver would leave
// before the board driver runs. "SaSetup" with DMA protection disabled and a first
// "MotherBoardHealth" (each written only when absent, so a run may write its own), and the PCD
// answer that keeps the DIMM prompt off, read by PcdOverrideDxe.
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

// Average 1000 ns over 9 boots; bytes 10 to 15 are not the board driver's and must stay.
constexpr UINT8 kFirstHealth[16] = {0xE8, 0x03, 0,    0,    0,    0,    0,    0,
                                    9,    0,    0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
constexpr CHAR16 kHealthName[] = u"MotherBoardHealth";

EFI_STATUS WriteHealthDefault() {
  UINT8 Health[sizeof(kFirstHealth)];
  UINTN Size = sizeof(Health);
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16*>(kHealthName),
                                       &gMotherBoardHealthVariableGuid, nullptr, &Size, Health);
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }
  return gRT->SetVariable(const_cast<CHAR16*>(kHealthName), &gMotherBoardHealthVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                              EFI_VARIABLE_RUNTIME_ACCESS,
                          sizeof(kFirstHealth), const_cast<UINT8*>(kFirstHealth));
}

EFI_STATUS EFIAPI PlatformSetupEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  WriteSaSetupDefault();
  WriteHealthDefault();
  gRT->SetVariable(PCD_BOOL_OVERRIDE_VARIABLE, &PCD_BOOL_OVERRIDE_GUID,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(kPcdAnswers),
                   const_cast<PCD_BOOL_OVERRIDE*>(kPcdAnswers));
  // Nothing stays resident.
  return EFI_ABORTED;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(PlatformSetupEntry)
