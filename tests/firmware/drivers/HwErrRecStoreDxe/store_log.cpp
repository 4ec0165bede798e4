// The log of calls the store's wrappers saw, kept where the companion finds it.
#include "common/base/memory.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "tests/firmware/drivers/HwErrRecStoreDxe/hw_err_rec_store.h"

// Turns wrapped service calls into log entries: a wrapper opens one with LogCallStart before
// forwarding and closes it with LogCallEnd once the answer is in. ExitGroupRan and ExitReturned in
// the shared mStoreLog give the phase, which decides whether a call is listed, only counted or
// passed over.
STORE_LOG mStoreLog = {};

namespace {

constexpr UINTN kInterruptFlag = 0x200;

STORE_PHASE CurrentPhase() {
  // Tested first, because ExitGroupRan stays set after the exit.
  if (mStoreLog.ExitReturned != 0) {
    return StoreAfterExit;
  }
  return mStoreLog.ExitGroupRan != 0 ? StoreInsideExit : StoreBeforeExit;
}

} // namespace

UINT8 CurrentTpl() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  return static_cast<UINT8>(Tpl);
}

BOOLEAN InterruptsEnabled() {
  return (AsmReadEflags() & kInterruptFlag) != 0 ? TRUE : FALSE;
}

STORE_LOG_CALL* LogCallStart(STORE_SERVICE Service, const CHAR16* Name, UINT32 Attributes,
                             UINTN DataSize, UINT64 Caller) {
  const STORE_PHASE Phase = CurrentPhase();
  // Relies on the order of STORE_SERVICE: StoreGetTime, 5, is a runtime call, while
  // StoreLocateProtocol, 6, and those above it are not.
  const BOOLEAN BootService = Service >= StoreLocateProtocol; // Unregister included
  if (Phase == StoreBeforeExit || (BootService && Phase != StoreInsideExit)) {
    if (!BootService) {
      mStoreLog.CallsBeforeExit++;
    }
    return nullptr;
  }
  if (mStoreLog.CallCount >= STORE_LOG_CALLS) {
    mStoreLog.CallsDropped++;
    return nullptr;
  }
  STORE_LOG_CALL* Call = &mStoreLog.Calls[mStoreLog.CallCount++];
  ZeroMem(Call, sizeof(*Call));
  Call->Service = Service;
  Call->Phase = Phase;
  Call->InterruptsOn = InterruptsEnabled();
  Call->BootServicesSet = gST->BootServices != nullptr ? 1 : 0;
  Call->Tpl = Phase == StoreInsideExit ? CurrentTpl() : STORE_TPL_UNKNOWN;
  Call->Attributes = Attributes;
  Call->DataSize = static_cast<UINT32>(DataSize);
  Call->Caller = Caller;
  // Copies at most 23 characters, so the zeroed last one ends a longer name.
  for (UINTN Index = 0; Name != nullptr && Name[Index] != 0 && Index + 1 < STORE_LOG_NAME_CHARS;
       Index++) {
    Call->Name[Index] = Name[Index];
  }
  return Call;
}

VOID LogCallEnd(STORE_LOG_CALL* Call, EFI_STATUS Status) {
  if (Call != nullptr) {
    Call->InterruptsOnAfter = InterruptsEnabled();
    Call->Status = Status;
  }
}
