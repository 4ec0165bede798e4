// Second start-up stage: the board's own work, bracketed by POST codes on port 0x80.
#include "board/cache/graphics_aperture.h"
#include "board/cache/ready_to_boot_mtrr.h"
#include "board/policies/dma_protection_measure.h"
#include "board/policies/invalid_dimm_prompt.h"
#include "board/policies/pch_setup_sync.h"
#include "board/policies/pmc_data_block.h"
#include "board/smbios/fvi_hob_records.h"
#include "board/smbios/processor_cache_records.h"
#include "board/startup/setup_variables.h"
#include "board/startup/startup.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "common/helpers/events.h"
#include "common/helpers/guid_hob.h"
#include "common/helpers/pcd.h"
#include "common/helpers/pool.h"

inline constexpr UINT16 POST_CODE_PORT = 0x80;
inline constexpr UINT8 POST_CODE_BOARD_INIT_START = 0x00;
inline constexpr UINT8 POST_CODE_BOARD_INIT_END = 0x7F;

// Writes "Setup" back unchanged when an earlier phase asks for it with gSetupRewriteHobGuid.
// A "Setup" larger than the buffer fails the read and is left alone.
static VOID SetupWriteBack() {
  UINT8* Setup = static_cast<UINT8*>(PoolAllocate(SETUP_VARIABLE_SIZE));
  if (Setup == nullptr) {
    return;
  }
  UINT32 Attributes = 0;
  UINTN Size = SETUP_VARIABLE_SIZE;
  if (!EFI_ERROR(
          gRT->GetVariable(SETUP_VARIABLE_NAME, &gSetupVariableGuid, &Attributes, &Size, Setup)) &&
      FindGuidHob(&gSetupRewriteHobGuid) != nullptr) {
    gRT->SetVariable(SETUP_VARIABLE_NAME, &gSetupVariableGuid, Attributes, Size, Setup);
  }
  PoolFree(Setup);
}

// Arms the prompt for the next installation of DriversConnectedProtocol, not signalled now.
static VOID ArmInvalidDimmPrompt() {
  PCD_PROTOCOL* Pcd = CachedPcdProtocol();
  if (Pcd == nullptr || !Pcd->GetBool(PcdInvalidDimmPopulation)) {
    return;
  }
  EFI_EVENT Event;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, InvalidDimmPopulationPrompt,
                                 nullptr, &Event))) {
    return;
  }
  VOID* Registration;
  if (EFI_ERROR(gBS->RegisterProtocolNotify(&DriversConnectedProtocol, Event, &Registration))) {
    gBS->CloseEvent(Event); // an event nothing can signal
  }
}

// Arms the end-of-DXE measurement when "SaSetup" says DMA protection is disabled.
static VOID ArmDmaProtectionMeasure() {
  UINT8* SaSetup = static_cast<UINT8*>(PoolAllocateZeroed(SA_SETUP_VARIABLE_SIZE));
  if (SaSetup == nullptr) {
    return;
  }
  UINTN Size = SA_SETUP_VARIABLE_SIZE;
  if (!EFI_ERROR(gRT->GetVariable(SA_SETUP_VARIABLE_NAME, &gSaSetupVariableGuid, nullptr, &Size,
                                  SaSetup)) &&
      SaSetup[SA_SETUP_DMA_PROTECTION_OFFSET] == 0) {
    EFI_EVENT Event;
    gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MeasureDmaProtectionDisabled, nullptr,
                       &EFI_EVENT_GROUP_END_OF_DXE, &Event);
  }
  PoolFree(SaSetup);
}

EFI_STATUS BoardInitMain() {
  IoWrite8(POST_CODE_PORT, POST_CODE_BOARD_INIT_START);
  EFI_STATUS Status = AddFviRecordsFromHobs();

  VOID* Registration;
  CreateProtocolNotify(&EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID, TPL_NOTIFY,
                       GraphicsApertureCacheSetup, &Registration);
  SetupWriteBack();
  ArmInvalidDimmPrompt();
  PublishPmcDataBlock();

  EFI_EVENT Event;
  gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PchSetupSync, nullptr,
                     &EFI_EVENT_GROUP_END_OF_DXE, &Event);
  if (gST->Hdr.Revision >= EFI_2_00_SYSTEM_TABLE_REVISION) {
    CreateReadyToBootEvent(ReadyToBootCacheSetup, &Event);
  }

  ResetCacheHandles();
  AddCacheRecords();
  AddProcessorRecords();

  ArmDmaProtectionMeasure();
  IoWrite8(POST_CODE_PORT, POST_CODE_BOARD_INIT_END);
  return Status;
}
