// PCH setup sync at the end of DXE: the S3 boot-script records of the PM registers, then the
// one-shot sensor-hub request of "PchSetup".
#include "board/policies/pch_setup_sync.h"

#include "board/startup/startup.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "common/helpers/pool.h"

static constexpr UINT16 PM_CONTROL_PORT = 0x1830;
static constexpr UINT32 PM_CONTROL_KEEP = 0xFFFDBFB7; // clears bits 3, 6, 14 and 17
static constexpr UINT16 PM1_STATUS_PORT = 0x1800;
static constexpr UINT16 PM1_STATUS_CLEAR = 0x0010; // write-one-to-clear of bit 4
static constexpr UINT8 SENSOR_HUB_REQUESTED = 1;

BOOLEAN mPchSetupSynced = FALSE;

// Records the two I/O writes replayed on resume; the port itself is not written now.
static VOID RecordResumeWrites() {
  if (mS3SaveState == nullptr) {
    return;
  }
  UINT32 Control = IoRead32(PM_CONTROL_PORT) & PM_CONTROL_KEEP;
  mS3SaveState->Write(mS3SaveState, EFI_BOOT_SCRIPT_IO_WRITE_OPCODE, EfiBootScriptWidthUint32,
                      static_cast<UINT64>(PM_CONTROL_PORT), static_cast<UINTN>(1), &Control);
  UINT16 Clear = PM1_STATUS_CLEAR;
  mS3SaveState->Write(mS3SaveState, EFI_BOOT_SCRIPT_IO_WRITE_OPCODE, EfiBootScriptWidthUint16,
                      static_cast<UINT64>(PM1_STATUS_PORT), static_cast<UINTN>(1), &Clear);
}

VOID EFIAPI PchSetupSync(EFI_EVENT Event, VOID*) {
  gBS->CloseEvent(Event);
  if (mPchSetupSynced) {
    return;
  }
  RecordResumeWrites();
  mPchSetupSynced = TRUE;
  UINT8* PchSetup = static_cast<UINT8*>(PoolAllocateZeroed(PCH_SETUP_VARIABLE_SIZE));
  if (PchSetup == nullptr) {
    return;
  }
  UINT32 Attributes = 0;
  UINTN Size = PCH_SETUP_VARIABLE_SIZE;
  // A variable too short to hold the request byte holds no request; one that is served is
  // written back at the size it was read with, so nothing is added to it.
  if (!EFI_ERROR(gRT->GetVariable(PCH_SETUP_VARIABLE_NAME, &gPchSetupVariableGuid, &Attributes,
                                  &Size, PchSetup)) &&
      Size > PCH_SETUP_SENSOR_HUB_REQUEST_OFFSET &&
      PchSetup[PCH_SETUP_SENSOR_HUB_REQUEST_OFFSET] == SENSOR_HUB_REQUESTED) {
    SendSensorHubMessage();
    PchSetup[PCH_SETUP_SENSOR_HUB_REQUEST_OFFSET] = 0; // cleared whether or not it was sent
    gRT->SetVariable(PCH_SETUP_VARIABLE_NAME, &gPchSetupVariableGuid, Attributes, Size, PchSetup);
  }
  PoolFree(PchSetup);
}
