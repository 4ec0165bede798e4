// What MpRecorderDxe publishes: for each blocking StartupAllAPs call, the caller's procedure and
// the MTRRs every processor held right after it ran there. The companion reads it back.
#pragma once

#include "board/cache/mtrr_image.h"
#include "common/firmware_services/efi_types.h"

inline constexpr UINTN MP_RECORDER_PROCESSORS = 16;
inline constexpr UINTN MP_RECORDER_CALLS = 8;

struct MP_RECORDED_PROCESSOR {
  UINT32 Recorded;     // 1 once this processor's values are in
  UINT32 IsBsp;        // 1 for the boot processor, recorded after the call returned
  UINT64 Capabilities; // IA32_MTRRCAP
  MtrrImage Image;
};

struct MP_RECORDED_CALL {
  UINT64 Procedure; // the caller's procedure, to tell whose call it was
  EFI_STATUS Status;
  MP_RECORDED_PROCESSOR Processor[MP_RECORDER_PROCESSORS]; // by processor number
};

struct MP_RECORDER_PROTOCOL {
  UINT32 Calls;      // blocking calls recorded, at most MP_RECORDER_CALLS
  UINT32 Unrecorded; // calls passed on without a record: non-blocking ones, or the log full
  const MP_RECORDED_CALL* Call;
};

// Test harness protocol, installed by MpRecorderDxe.
inline constexpr EFI_GUID MP_RECORDER_PROTOCOL_GUID = {
    0x5B1E7A0C, 0x3D2F, 0x4C81, {0x9A, 0x64, 0x0E, 0x27, 0xB3, 0x58, 0xC1, 0x9D}};
