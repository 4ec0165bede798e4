// The S3 save-state protocol: records each boot-script entry a driver writes. I/O writes and
// memory writes are taken; every other opcode, and Insert, Label and Compare, are refused with
// EFI_UNSUPPORTED and recorded as refused.
#pragma once

#include <cstdint>
#include <vector>

#include "common/firmware_services/protocols/s3_save_state.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

// How many value bytes are read from a buffer that lies in no buffer the firmware knows.
inline constexpr size_t kS3UnknownBufferLimit = 4096;

struct S3ScriptEntry {
  UINT16 OpCode = 0;
  UINT32 Width = 0; // EFI_BOOT_SCRIPT_WIDTH
  UINT64 Address = 0;
  UINT64 Count = 0;
  std::vector<UINT64> Values;
  EFI_STATUS Status = EFI_SUCCESS; // not EFI_SUCCESS: refused, not part of the script
  TraceOrigin Origin;
  uint64_t TimeNs = 0;
};

// The boot script of one boot as the platform kept it, for the report and the export.
struct S3BootScript {
  std::vector<S3ScriptEntry> Entries; // every Write, refused ones included
};

class S3SaveState {
public:
  explicit S3SaveState(ProtocolEnvironment Environment);
  S3SaveState(const S3SaveState&) = delete;
  S3SaveState& operator=(const S3SaveState&) = delete;

  EFI_S3_SAVE_STATE_PROTOCOL* Interface() { return &mInterface.Protocol; }
  // Every Write, in order, refused ones included.
  const std::vector<S3ScriptEntry>& Entries() const { return mEntries; }

private:
  struct Binding {
    EFI_S3_SAVE_STATE_PROTOCOL Protocol;
    S3SaveState* Self;
  };
  static S3SaveState& From(const EFI_S3_SAVE_STATE_PROTOCOL* This) {
    return *reinterpret_cast<const Binding*>(This)->Self;
  }
  static EFI_STATUS EFIAPI Write(const EFI_S3_SAVE_STATE_PROTOCOL* This, UINT16 OpCode, ...);
  static EFI_STATUS EFIAPI Insert(const EFI_S3_SAVE_STATE_PROTOCOL* This, BOOLEAN BeforeOrAfter,
                                  EFI_S3_BOOT_SCRIPT_POSITION* Position, UINT16 OpCode, ...);
  static EFI_STATUS EFIAPI Label(const EFI_S3_SAVE_STATE_PROTOCOL* This, BOOLEAN BeforeOrAfter,
                                 BOOLEAN CreateIfNotFound, EFI_S3_BOOT_SCRIPT_POSITION* Position,
                                 const CHAR8* Label);
  static EFI_STATUS EFIAPI Compare(const EFI_S3_SAVE_STATE_PROTOCOL* This,
                                   EFI_S3_BOOT_SCRIPT_POSITION Position1,
                                   EFI_S3_BOOT_SCRIPT_POSITION Position2, UINTN* RelativePosition);

  // Takes a write entry's values from the driver's buffer, no further than the buffer reaches.
  EFI_STATUS ReadValues(S3ScriptEntry& Entry, const VOID* Buffer);
  EFI_STATUS Keep(S3ScriptEntry Entry, const char* Why);

  ProtocolEnvironment mEnvironment;
  Binding mInterface;
  std::vector<S3ScriptEntry> mEntries;
};

} // namespace emu
