// First start-up stage: shared start-up, then the notifications that other work relies on.
#include "board/smbios/component_versions.h"
#include "board/smbios/platform_fvi.h"
#include "board/smbios/smbios_hob_records.h"
#include "board/startup/startup.h"
#include "board/telemetry/motherboard_health.h"
#include "board/telemetry/ptdt.h"
#include "common/firmware_services/protocols/gop_version.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/protocols/pxe_base_code.h"
#include "common/firmware_services/services.h"
#include "common/helpers/driver_startup.h"
#include "common/helpers/events.h"

EFI_S3_SAVE_STATE_PROTOCOL* mS3SaveState = nullptr;
EFI_RSC_HANDLER_PROTOCOL* mRscHandler = nullptr;

EFI_STATUS StartupConstructors(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  DriverStartup(ImageHandle, SystemTable);

  VOID* Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_S3_SAVE_STATE_PROTOCOL_GUID, nullptr, &Interface))) {
    mS3SaveState = static_cast<EFI_S3_SAVE_STATE_PROTOCOL*>(Interface);
  }

  VOID* Registration;
  CreateProtocolNotify(&DriversConnectedProtocol, TPL_CALLBACK, PublishPlatformFvi, &Registration);
  CreateProtocolNotify(&EFI_PXE_BASE_CODE_PROTOCOL_GUID, TPL_CALLBACK, CollectUndiVersion,
                       &Registration);
  CreateProtocolNotify(&GopVersionProtocol, TPL_CALLBACK, CollectGopVersion, &Registration);

  AddSmbiosRecordsFromHobs();

  // No virtual-address-change notify: by then this boot-services driver's memory may be the
  // operating system's. The reserved hardware error record is written at exit boot services.

  Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_RSC_HANDLER_PROTOCOL_GUID, nullptr, &Interface))) {
    mRscHandler = static_cast<EFI_RSC_HANDLER_PROTOCOL*>(Interface);
    mRscHandler->Register(MotherBoardHealthStatusHandler, TPL_HIGH_LEVEL);
  }

  if (gST->Hdr.Revision >= EFI_2_00_SYSTEM_TABLE_REVISION) {
    EFI_EVENT Event;
    CreateReadyToBootEvent(PtdtReadyToBoot, &Event);
  }
  return EFI_SUCCESS;
}
