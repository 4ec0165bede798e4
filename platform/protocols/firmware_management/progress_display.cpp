// Progress display members: each enters through the environment and records what it was asked
// to show. Texts are read no further than 256 units, or the buffer they lie in.
#include "platform/protocols/firmware_management/progress_display.h"

#include "platform/machine/text.h"

namespace emu {
namespace {

// Records message and progress boxes for a protocol whose calls carry no object pointer. The
// constructor publishes the display, its observations and its environment in three thread-local
// pointers, which are set and cleared together, so testing tCurrent covers all three. A call on a
// thread with no live display gets EFI_NOT_READY.
thread_local ProgressDisplay* tCurrent = nullptr;
thread_local FmpObservations* tSeen = nullptr;
thread_local const ProtocolEnvironment* tEnvironment = nullptr;

constexpr size_t kMaxText = 256;

// Uses tEnvironment unchecked, so callers test tCurrent first. A null text is recorded like an
// empty one.
std::u16string ReadText(const CHAR16* Text) {
  std::u16string Out;
  if (Text == nullptr) {
    return Out;
  }
  size_t Limit = kMaxText;
  std::span<const uint8_t> Known = tEnvironment->BufferAt(Text);
  if (!Known.empty()) {
    // The division drops an odd last byte: 21 known bytes allow 10 units.
    Limit = std::min(Limit, Known.size() / sizeof(CHAR16));
  }
  // The limit is tested before the unit is read, so a text without a terminator is cut there.
  for (size_t I = 0; I < Limit && Text[I] != 0; I++) {
    Out += static_cast<char16_t>(Text[I]);
  }
  return Out;
}

} // namespace

ProgressDisplay::ProgressDisplay(ProtocolEnvironment Environment, FmpObservations& Seen)
    : mEnvironment(std::move(Environment)), mSeen(Seen) {
  mProtocol.ShowMessageBox = ShowMessageBox;
  mProtocol.ShowProgressBox = ShowProgressBox;
  tCurrent = this;
  tSeen = &mSeen;
  tEnvironment = &mEnvironment;
}

ProgressDisplay::~ProgressDisplay() {
  // If a later display on this thread has taken over, its pointers must stay.
  if (tCurrent == this) {
    tCurrent = nullptr;
    tSeen = nullptr;
    tEnvironment = nullptr;
  }
}

EFI_STATUS EFIAPI ProgressDisplay::ShowMessageBox(const CHAR16* Title, const CHAR16* Message,
                                                  UINT8 Kind, UINT8* Selection) {
  if (tCurrent == nullptr) {
    return EFI_NOT_READY;
  }
  if (auto Status = tEnvironment->Enter("ProgressDisplay.ShowMessageBox")) {
    return *Status;
  }
  tSeen->Display.push_back({true, Kind, ReadText(Title), ReadText(Message), 0});
  tEnvironment->Note("ProgressDisplay.ShowMessageBox", Text("kind %u", Kind), EFI_SUCCESS);
  // Selection is optional; the answer is 0 for every kind of box.
  if (Selection != nullptr) {
    *Selection = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ProgressDisplay::ShowProgressBox(UINT8 State, const CHAR16* Title,
                                                   const CHAR16* Message, VOID*, UINTN Percent,
                                                   UINTN*, UINTN*) {
  if (tCurrent == nullptr) {
    return EFI_NOT_READY;
  }
  if (auto Status = tEnvironment->Enter("ProgressDisplay.ShowProgressBox")) {
    return *Status;
  }
  // Percent is stored as passed, with no clamp to 100.
  tSeen->Display.push_back({false, State, ReadText(Title), ReadText(Message), Percent});
  tEnvironment->Note("ProgressDisplay.ShowProgressBox",
                     Text("state %u, %zu%%", State, static_cast<size_t>(Percent)), EFI_SUCCESS);
  return EFI_SUCCESS;
}

} // namespace emu
