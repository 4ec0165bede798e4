// A test driver for stock firmware: wraps the MP services' StartupAllAPs so that every processor
// records its MTRRs right after the caller's procedure ran there. The machine's application
// processors lose their MSRs between calls, so only inside the call can their values be seen.
#include "tests/firmware/drivers/MpRecorderDxe/mp_recorder.h"

#include "common/base/memory.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/mp_services.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "common/hardware/mtrr_msrs.h"

namespace {

// Puts a copy of the MP services interface in place of the firmware's, with StartupAllAPs
// replaced. A blocking call hands the processors RunThenRecord and this context instead of the
// caller's procedure; each runs that procedure, then stores its MTRRs in its own slot of the
// call's record. The boot processor adds its values after the call returns, and mRecorder
// publishes the records.
struct RECORDED_CALL_CONTEXT {
  EFI_AP_PROCEDURE Procedure;
  VOID* Argument;
  MP_RECORDED_CALL* Call;
};

EFI_MP_SERVICES_PROTOCOL* mOriginal = nullptr;
EFI_MP_SERVICES_PROTOCOL mWrapped;
MP_RECORDED_CALL mCalls[MP_RECORDER_CALLS];
MP_RECORDER_PROTOCOL mRecorder;

// Processors may run this at the same time without a lock, because each writes only the slot of
// its own number. Numbers from 16 up have no slot and are left out.
VOID RecordThisProcessor(MP_RECORDED_CALL* Call, BOOLEAN IsBsp) {
  UINTN Number = 0;
  if (EFI_ERROR(mOriginal->WhoAmI(mOriginal, &Number)) || Number >= MP_RECORDER_PROCESSORS) {
    return;
  }
  MP_RECORDED_PROCESSOR* Slot = &Call->Processor[Number];
  ZeroMem(&Slot->Image, sizeof(Slot->Image));
  Slot->Capabilities = AsmReadMsr64(MSR_IA32_MTRRCAP);
  CaptureMtrrImage(&Slot->Image);
  Slot->IsBsp = IsBsp ? 1 : 0;
  Slot->Recorded = 1;
}

VOID EFIAPI RunThenRecord(VOID* Argument) {
  auto* Context = static_cast<RECORDED_CALL_CONTEXT*>(Argument);
  Context->Procedure(Context->Argument);
  RecordThisProcessor(Context->Call, FALSE);
}

EFI_STATUS EFIAPI RecordingStartupAllAPs(EFI_MP_SERVICES_PROTOCOL* This, EFI_AP_PROCEDURE Procedure,
                                         BOOLEAN SingleThread, EFI_EVENT WaitEvent,
                                         UINTN TimeoutInMicroSeconds, VOID* ProcedureArgument,
                                         UINTN** FailedCpuList) {
  (VOID) This;
  // A call that returns before its procedures end has no moment to record in; a full log too.
  if (WaitEvent != nullptr || Procedure == nullptr || mRecorder.Calls >= MP_RECORDER_CALLS) {
    mRecorder.Unrecorded++;
    return mOriginal->StartupAllAPs(mOriginal, Procedure, SingleThread, WaitEvent,
                                    TimeoutInMicroSeconds, ProcedureArgument, FailedCpuList);
  }
  MP_RECORDED_CALL* Call = &mCalls[mRecorder.Calls];
  // Clears Recorded in every slot, so a processor that never got to record stays recognizable.
  ZeroMem(Call, sizeof(*Call));
  Call->Procedure = reinterpret_cast<UINTN>(Procedure);
  // The context can live on the stack because the call below passes no event and so blocks while
  // the processors use it.
  RECORDED_CALL_CONTEXT Context = {Procedure, ProcedureArgument, Call};
  Call->Status = mOriginal->StartupAllAPs(mOriginal, RunThenRecord, SingleThread, nullptr,
                                          TimeoutInMicroSeconds, &Context, FailedCpuList);
  // StartupAllAPs does not run the procedure on the calling processor, so its values are taken
  // here, even when the call failed.
  RecordThisProcessor(Call, TRUE);
  // Counted last, so a reader going by Calls does not meet a half-filled record.
  mRecorder.Calls++;
  return Call->Status;
}

EFI_STATUS EFIAPI MpRecorderEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &EFI_MP_SERVICES_PROTOCOL_GUID, nullptr,
                                              &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Success means at least one handle was found; the first is taken before the buffer is freed.
  EFI_HANDLE Handle = Handles[0];
  gBS->FreePool(Handles);
  Status = gBS->HandleProtocol(Handle, &EFI_MP_SERVICES_PROTOCOL_GUID,
                               reinterpret_cast<VOID**>(&mOriginal));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The copy keeps the firmware's other functions, and mOriginal stays unchanged for forwarding.
  CopyMem(&mWrapped, mOriginal, sizeof(mWrapped));
  mWrapped.StartupAllAPs = RecordingStartupAllAPs;
  mRecorder.Calls = 0;
  mRecorder.Unrecorded = 0;
  mRecorder.Call = mCalls;
  EFI_HANDLE RecorderHandle = nullptr;
  // Installed before the wrapper goes live, so a failure here leaves the MP services untouched.
  Status = gBS->InstallProtocolInterface(&RecorderHandle, &MP_RECORDER_PROTOCOL_GUID,
                                         EFI_NATIVE_INTERFACE, &mRecorder);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status =
      gBS->ReinstallProtocolInterface(Handle, &EFI_MP_SERVICES_PROTOCOL_GUID, mOriginal, &mWrapped);
  if (EFI_ERROR(Status)) {
    // A driver whose entry returns an error is unloaded, so the protocol must not keep pointing at
    // mRecorder.
    gBS->UninstallProtocolInterface(RecorderHandle, &MP_RECORDER_PROTOCOL_GUID, &mRecorder);
  }
  return Status;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(MpRecorderEntry)
