// HwErrRecStoreDxe: a hardware-error-record store for stock firmware, whose variable driver
// refuses the hardware-error-record attribute. It wraps the variable services in the system
// table, watches the exit-boot-services progress code at TPL_HIGH_LEVEL, and logs what every
// call inside ExitBootServices met.
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/rsc_handler.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/HwErrRecStoreDxe/hw_err_rec_store.h"

namespace {

// The exit-boot-services progress code as PI writes it: software class, EFI boot-service
// subclass, subclass-specific operation 0x19.
constexpr EFI_STATUS_CODE_VALUE kExitBootServicesCode = 0x03101019;
constexpr EFI_STATUS_CODE_TYPE kProgressCode = 0x01;

VOID EFIAPI ExitGroupNotify(EFI_EVENT, VOID*) {
  mStoreLog.ExitGroupRan = 1;
  mStoreLog.InterruptsInGroup = InterruptsEnabled();
  mStoreLog.TplInGroup = CurrentTpl();
}

// Stays registered so that a second report of the code would be counted too.
EFI_STATUS EFIAPI WatchStatusCode(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                                  UINT32, EFI_GUID*, EFI_STATUS_CODE_DATA*) {
  if ((CodeType & EFI_STATUS_CODE_TYPE_MASK) != kProgressCode || Value != kExitBootServicesCode) {
    return EFI_SUCCESS;
  }
  mStoreLog.ExitCodeCount++;
  if (mStoreLog.ExitGroupRan == 0) {
    mStoreLog.ExitCodesBeforeGroup++;
  }
  mStoreLog.ExitCodeInterruptsOn = InterruptsEnabled();
  mStoreLog.ExitCodeTpl = mStoreLog.ExitReturned == 0 ? CurrentTpl() : STORE_TPL_UNKNOWN;
  if (mStoreLog.ProbeAtExit != 0 && mStoreLog.ExitReturned == 0 && mStoreLog.ProbeCount == 0) {
    RunExitProbe();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HwErrRecStoreEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, ExitGroupNotify, nullptr, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->InstallConfigurationTable(&HW_ERR_REC_STORE_LOG_GUID, &mStoreLog);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Event);
    return Status;
  }
  VOID* Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_RSC_HANDLER_PROTOCOL_GUID, nullptr, &Interface))) {
    auto* Rsc = static_cast<EFI_RSC_HANDLER_PROTOCOL*>(Interface);
    if (!EFI_ERROR(Rsc->Register(WatchStatusCode, TPL_HIGH_LEVEL))) {
      mStoreLog.StatusCodeHandlerRegistered = 1;
    }
    WrapRscUnregister(Rsc);
  }
  WrapRuntimeServices();
  WrapBootServices();
  PrepareExitProbe();
  return EFI_SUCCESS;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(HwErrRecStoreEntry)
