// The S3 save-state protocol's entry recording.
#include "platform/protocols/s3_save_state.h"

#include <cstring>

#include "platform/machine/text.h"

namespace emu {
namespace {

// Keeps a driver's boot-script writes as a list of entries and as trace records. Each protocol
// member recovers its object from the interface pointer and asks the environment for leave first.
// Write then decodes its variadic arguments, ReadValues copies the values out of the driver's
// buffer, and Keep traces the entry, stores it and hands its status back. Refused writes are
// stored too, so a reader of the list must look at Status.
const char* OpCodeName(UINT16 OpCode) {
  switch (OpCode) {
  case EFI_BOOT_SCRIPT_IO_WRITE_OPCODE:
    return "I/O write";
  case EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE:
    return "memory write";
  default:
    return "opcode";
  }
}

} // namespace

// From casts the protocol pointer to Binding, so Protocol must stay its first member. Self holds
// this object's address, so the object must not move once the interface is handed out.
S3SaveState::S3SaveState(ProtocolEnvironment Environment) : mEnvironment(std::move(Environment)) {
  mInterface.Protocol = {Write, Insert, Label, Compare};
  mInterface.Self = this;
}

// Fills Values only after the checks have passed, so a refused entry carries none. Width is a
// power of two: 0 means 1 byte, 2 means 4 bytes. The range check must come before the shift.
EFI_STATUS S3SaveState::ReadValues(S3ScriptEntry& Entry, const VOID* Buffer) {
  if (Entry.Width > EfiBootScriptWidthUint64) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Width = size_t{1} << Entry.Width;
  // A count of zero succeeds before the null check, so it needs no buffer.
  if (Entry.Count == 0) {
    return EFI_SUCCESS;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::span<const uint8_t> Known = mEnvironment.BufferAt(Buffer);
  size_t Readable = Known.empty() ? kS3UnknownBufferLimit : Known.size();
  // Dividing avoids the overflow that Count * Width could have. Under the 4096-byte limit, up to
  // 1024 values of 4 bytes are accepted.
  if (Entry.Count > Readable / Width) {
    return EFI_INVALID_PARAMETER;
  }
  const auto* Bytes = static_cast<const uint8_t*>(Buffer);
  for (UINT64 Index = 0; Index < Entry.Count; ++Index) {
    // Copying into a zeroed 64-bit value widens narrow ones and needs no alignment: bytes 34 12
    // become 0x1234.
    UINT64 Value = 0;
    std::memcpy(&Value, Bytes + Index * Width, Width);
    Entry.Values.push_back(Value);
  }
  return EFI_SUCCESS;
}

EFI_STATUS S3SaveState::Keep(S3ScriptEntry Entry, const char* Why) {
  if (mEnvironment.Log != nullptr) {
    Entry.Origin = mEnvironment.Log->Origin();
  }
  std::string Detail =
      Text("%s 0x%02X width %u address 0x%llX count %llu", OpCodeName(Entry.OpCode), Entry.OpCode,
           Entry.Width, Entry.Address, Entry.Count);
  for (UINT64 Value : Entry.Values) {
    Detail += Text(" 0x%llX", Value);
  }
  if (Why != nullptr) {
    Detail += std::string(": ") + Why;
  }
  if (TraceRecord* Note = mEnvironment.Note("S3SaveState.Write", Detail, Entry.Status)) {
    Note->Handle = Entry.Address;
    Note->Value = Entry.OpCode;
    Note->Size = Entry.Count;
    Entry.TimeNs = Note->TimeNs;
  }
  // Read before the move below gives the entry away.
  EFI_STATUS Status = Entry.Status;
  mEntries.push_back(std::move(Entry));
  return Status;
}

// The arguments after the opcode follow the opcode's own list; for both write opcodes that is
// (EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, UINTN Count, VOID* Buffer).
EFI_STATUS EFIAPI S3SaveState::Write(const EFI_S3_SAVE_STATE_PROTOCOL* This, UINT16 OpCode, ...) {
  S3SaveState& Self = From(This);
  S3ScriptEntry Entry;
  Entry.OpCode = OpCode;
  if (auto Fault = Self.mEnvironment.Enter("S3SaveState.Write")) {
    Entry.Status = *Fault;
    return Self.Keep(std::move(Entry), "refused by the firmware");
  }
  // Checked before any variadic argument is read, since the slots below are laid out for these two
  // opcodes.
  if (OpCode != EFI_BOOT_SCRIPT_IO_WRITE_OPCODE && OpCode != EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE) {
    Entry.Status = EFI_UNSUPPORTED;
    return Self.Keep(std::move(Entry), "opcode not supported");
  }
  __builtin_ms_va_list Arguments;
  // The protocol's last named parameter is 16 bits wide; under the UEFI convention it still has
  // its own 8-byte slot, so the variadic arguments start right after it.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
  __builtin_ms_va_start(Arguments, OpCode);
#pragma clang diagnostic pop
  // Each argument takes an 8-byte slot; the width is a 32-bit enumeration in the low half.
  Entry.Width = static_cast<UINT32>(__builtin_va_arg(Arguments, UINT64));
  Entry.Address = __builtin_va_arg(Arguments, UINT64);
  Entry.Count = __builtin_va_arg(Arguments, UINTN);
  const VOID* Buffer = __builtin_va_arg(Arguments, VOID*);
  __builtin_ms_va_end(Arguments);
  Entry.Status = Self.ReadValues(Entry, Buffer);
  const char* Why = EFI_ERROR(Entry.Status) ? "bad width, or values beyond their buffer" : nullptr;
  return Self.Keep(std::move(Entry), Why);
}

// Passes Counted as false, so the call leaves the fault plan alone. A refusal by Enter returns
// without an entry; otherwise the unsupported call goes through Keep and lands in mEntries.
EFI_STATUS EFIAPI S3SaveState::Insert(const EFI_S3_SAVE_STATE_PROTOCOL* This, BOOLEAN,
                                      EFI_S3_BOOT_SCRIPT_POSITION*, UINT16 OpCode, ...) {
  if (auto Refused = From(This).mEnvironment.Enter("S3SaveState.Insert", TPL_NOTIFY, false)) {
    return *Refused;
  }
  S3ScriptEntry Entry;
  Entry.OpCode = OpCode;
  Entry.Status = EFI_UNSUPPORTED;
  return From(This).Keep(std::move(Entry), "Insert is not supported");
}

// Unlike Insert, leaves a trace record but no entry.
EFI_STATUS EFIAPI S3SaveState::Label(const EFI_S3_SAVE_STATE_PROTOCOL* This, BOOLEAN, BOOLEAN,
                                     EFI_S3_BOOT_SCRIPT_POSITION*, const CHAR8*) {
  if (auto Refused = From(This).mEnvironment.Enter("S3SaveState.Label", TPL_NOTIFY, false)) {
    return *Refused;
  }
  From(This).mEnvironment.Note("S3SaveState.Label", "not supported", EFI_UNSUPPORTED);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI S3SaveState::Compare(const EFI_S3_SAVE_STATE_PROTOCOL* This,
                                       EFI_S3_BOOT_SCRIPT_POSITION, EFI_S3_BOOT_SCRIPT_POSITION,
                                       UINTN*) {
  if (auto Refused = From(This).mEnvironment.Enter("S3SaveState.Compare", TPL_NOTIFY, false)) {
    return *Refused;
  }
  From(This).mEnvironment.Note("S3SaveState.Compare", "not supported", EFI_UNSUPPORTED);
  return EFI_UNSUPPORTED;
}

} // namespace emu
