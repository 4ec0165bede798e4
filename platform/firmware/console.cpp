// The system table's consoles: output captured as text, input read from a script of keys that
// become available at chosen virtual times.
#include "platform/firmware/core.h"

#include <algorithm>

namespace emu {
namespace {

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
  return gActiveCore->OutputString(Text);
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
  This->Mode->Attribute = static_cast<INT32>(Attribute & 0x7F);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow = 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextSetCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Column, UINTN Row) {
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
  return gActiveCore->ReadKeyStroke(Key);
}

} // namespace

void Core::SetUpConsoles() {
  ConOutMode = {1, 0, 0x07, 0, 0, TRUE};
  ConOut = {TextReset,        TextOutputString, TextTestString, TextQueryMode,    TextSetMode,
            TextSetAttribute, TextClearScreen,  TextSetCursor,  TextEnableCursor, &ConOutMode};
  ConIn.Reset = InputReset;
  ConIn.ReadKeyStroke = InputReadKeyStroke;
  // WaitForKey is a wait event whose check signals it while a key is ready. Each check costs a
  // little virtual time, so scripted keys arrive while a driver polls; polling on with no key
  // left to come can never end, and ends the boot as hung.
  const uint64_t WaitId = CreateInternalEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, [this] {
    if (Keys.empty()) {
      Clock.Advance(kKeyPollNs);
      if (++FruitlessKeyPolls >= kFruitlessPollLimit) {
        Hang("CheckEvent", "polling WaitForKey with no key left in the script");
      }
      return;
    }
    FruitlessKeyPolls = 0;
    const uint64_t Now = Clock.Nanoseconds();
    if (Keys.front().AtNs > Now) {
      Clock.Advance(std::min(Keys.front().AtNs - Now, kKeyPollStepNs));
    }
    if (Keys.front().AtNs <= Clock.Nanoseconds()) {
      if (Event* Wait = FindEvent(ConIn.WaitForKey)) {
        Wait->Signalled = true;
      }
    }
  });
  ConIn.WaitForKey = EventValue(WaitId);
  InstallProtocol(&ConsoleHandle, &kTextInputProtocol, &ConIn);
  InstallProtocol(&ConsoleHandle, &kTextOutputProtocol, &ConOut);
  SystemTable.ConsoleInHandle = ConsoleHandle;
  SystemTable.ConIn = &ConIn;
  SystemTable.ConsoleOutHandle = ConsoleHandle;
  SystemTable.ConOut = &ConOut;
  SystemTable.StandardErrorHandle = ConsoleHandle;
  SystemTable.StdErr = &ConOut;
}

EFI_STATUS Core::OutputString(const CHAR16* Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Length = 0;
  while (Text[Length] != 0) {
    if (++Length == kOutputLimit) {
      Breach("OutputString", "string without an end within 64 KiB characters");
      return EFI_DEVICE_ERROR;
    }
  }
  const std::u16string_view Written(Text, Length);
  ConsoleOut += Written;
  Log.Add(TraceKind::Effect, "ConOut.OutputString", Utf8(Written));
  return EFI_SUCCESS;
}

EFI_STATUS Core::ReadKeyStroke(EFI_INPUT_KEY* Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Keys.empty() || Keys.front().AtNs > Clock.Nanoseconds()) {
    return EFI_NOT_READY;
  }
  *Key = Keys.front().Key;
  Keys.pop_front();
  return EFI_SUCCESS;
}

} // namespace emu
