// The system table's consoles: output captured as text, input read from a script of keys that
// become available at chosen virtual times.
#include "platform/firmware/console_service.h"

#include "platform/firmware/core.h"

#include <algorithm>

namespace emu {
namespace {

// Gives drivers a text console whose output is collected in a string and whose input comes from a
// queue of timed keys. The protocol functions get no ConsoleService pointer, so those that need it
// go through gActiveCore, after Enter has had the chance to refuse the call; the others answer on
// the spot. SetUp fills the protocol structures and ties WaitForKey to PollForKey, which moves the
// virtual clock towards the front key and signals the event. ReadKeyStroke then takes that key off
// the queue.
constexpr EFI_GUID kTextInputProtocol = {
    0x387477C1, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kTextOutputProtocol = {
    0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

constexpr size_t kOutputLimit = 64 * 1024;       // characters of one string; beyond is a runaway
constexpr uint64_t kKeyPollNs = 1000;            // one check of WaitForKey
constexpr uint64_t kKeyPollStepNs = 1000000;     // at most this far towards the next key per check
constexpr uint64_t kFruitlessPollLimit = 100000; // checks with no key to come: a hang

EFI_STATUS EFIAPI TextReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, BOOLEAN) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* Text) {
  if (const auto Refused = gActiveCore->Enter("OutputString", ServiceKind::Boot, TPL_NOTIFY)) {
    return *Refused;
  }
  return gActiveCore->Consoles.OutputString(Text);
}
EFI_STATUS EFIAPI TextTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* Text) {
  return Text == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN Mode, UINTN* Columns,
                                UINTN* Rows) {
  if (Mode != 0) {
    return EFI_UNSUPPORTED;
  }
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Columns = 80;
  *Rows = 25;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN Mode) {
  return Mode == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI TextSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Attribute) {
  // Keeps the low seven bits, the colours: 0x9F is stored as 0x1F.
  This->Mode->Attribute = static_cast<INT32>(Attribute & 0x7F);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow = 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextSetCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Column, UINTN Row) {
  // Positions count from zero, so 79 and 24 are the last ones inside the 80 by 25 screen
  // TextQueryMode reports.
  if (Column >= 80 || Row >= 25) {
    return EFI_UNSUPPORTED;
  }
  This->Mode->CursorColumn = static_cast<INT32>(Column);
  This->Mode->CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN Visible) {
  This->Mode->CursorVisible = Visible;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, BOOLEAN) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI InputReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* Key) {
  if (const auto Refused = gActiveCore->Enter("ReadKeyStroke", ServiceKind::Boot, TPL_NOTIFY)) {
    return *Refused;
  }
  return gActiveCore->Consoles.ReadKeyStroke(Key);
}

} // namespace

// Needs SetUp first, which gives mHandle its value. The CRC is renewed here because the system
// table's contents change.
void ConsoleService::ConnectInput(bool Connected) {
  mCore.SystemTable.ConsoleInHandle = Connected ? mHandle : nullptr;
  mCore.SystemTable.ConIn = Connected ? &mConIn : nullptr;
  mCore.UpdateTableCrc();
}

void ConsoleService::SetUp() {
  // One mode, numbered 0, in line with TextQueryMode and TextSetMode. The attribute and cursor
  // functions write to this structure through This->Mode.
  mConOutMode = {1, 0, 0x07, 0, 0, TRUE};
  mConOut = {TextReset,        TextOutputString, TextTestString, TextQueryMode,    TextSetMode,
             TextSetAttribute, TextClearScreen,  TextSetCursor,  TextEnableCursor, &mConOutMode};
  mConIn.Reset = InputReset;
  mConIn.ReadKeyStroke = InputReadKeyStroke;
  // The event's check holds this object's address, so the object must stay where it is while the
  // event exists.
  const uint64_t WaitId =
      mCore.Events.CreateInternalEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, [this] { PollForKey(); });
  mConIn.WaitForKey = EventValue(WaitId);
  mCore.Protocols.InstallProtocol(&mHandle, &kTextInputProtocol, &mConIn);
  mCore.Protocols.InstallProtocol(&mHandle, &kTextOutputProtocol, &mConOut);
  EFI_SYSTEM_TABLE& Table = mCore.SystemTable;
  // Read only after the installs above, since mHandle starts out null. The CRC is left to the
  // caller; Core's constructor renews it after SetUp.
  Table.ConsoleInHandle = mHandle;
  Table.ConIn = &mConIn;
  Table.ConsoleOutHandle = mHandle;
  Table.ConOut = &mConOut;
  Table.StandardErrorHandle = mHandle;
  Table.StdErr = &mConOut;
}

// WaitForKey is a wait event whose check signals it while a key is ready. Each check costs a
// little virtual time, so scripted keys arrive while a driver polls; polling on with no key left
// to come can never end, and ends the boot as hung.
void ConsoleService::PollForKey() {
  VirtualClock& Clock = mCore.Clock;
  if (mKeys.empty()) {
    Clock.Advance(kKeyPollNs);
    // At 1000 ns a check, the limit of 100000 is reached after 0.1 s of virtual time spent in
    // these checks.
    if (++mFruitlessKeyPolls >= kFruitlessPollLimit) {
      mCore.Hang("CheckEvent", "polling WaitForKey with no key left in the script");
    }
    return;
  }
  mFruitlessKeyPolls = 0;
  const uint64_t Now = Clock.Nanoseconds();
  // Bounded steps let other timed work come due on the way. A key 2.5 ms ahead takes three checks,
  // of 1 ms, 1 ms and 0.5 ms, and the third one signals.
  if (mKeys.front().AtNs > Now) {
    Clock.Advance(std::min(mKeys.front().AtNs - Now, kKeyPollStepNs));
  }
  // The clock is read again because the step may have reached the key. The key stays queued, so
  // later checks signal again until ReadKeyStroke removes it.
  if (mKeys.front().AtNs <= Clock.Nanoseconds()) {
    if (Event* Wait = mCore.Events.FindEvent(mConIn.WaitForKey)) {
      Wait->Signalled = true;
    }
  }
}

void ConsoleService::QueueKey(EFI_INPUT_KEY Key, uint64_t AtNs) {
  // Keys are kept in call order and only the front one is looked at, so a key queued with an
  // earlier time still waits for those before it.
  mKeys.push_back({Key, AtNs});
}

EFI_STATUS ConsoleService::OutputString(const CHAR16* Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Length = 0;
  while (Text[Length] != 0) {
    // The longest string accepted has 65535 characters; at the 65536th the call fails, and nothing
    // of it reaches the output or the effect log.
    if (++Length == kOutputLimit) {
      mCore.Breach("OutputString", "string without an end within 64 KiB characters");
      return EFI_DEVICE_ERROR;
    }
  }
  const std::u16string_view Written(Text, Length);
  mOutput += Written;
  mCore.Log.Add(TraceKind::Effect, "ConOut.OutputString", Utf8(Written));
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleService::ReadKeyStroke(EFI_INPUT_KEY* Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A key is ready from the very nanosecond of its time, with or without a WaitForKey check
  // before.
  if (mKeys.empty() || mKeys.front().AtNs > mCore.Clock.Nanoseconds()) {
    return EFI_NOT_READY;
  }
  *Key = mKeys.front().Key;
  mKeys.pop_front();
  return EFI_SUCCESS;
}

} // namespace emu
