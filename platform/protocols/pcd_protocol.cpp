// The PCD protocol's Boolean getter and its inert members.
#include "platform/protocols/pcd_protocol.h"

#include <utility>

#include "platform/machine/text.h"

namespace emu {

PcdProtocol* PcdProtocol::sLive = nullptr;

PcdProtocol::PcdProtocol(ProtocolEnvironment Environment, std::map<UINTN, bool> Booleans)
    : mEnvironment(std::move(Environment)), mBooleans(std::move(Booleans)) {
  mInterface.SetSku = [](UINTN) EFIAPI {};
  mInterface.Get8 = [](UINTN) EFIAPI -> UINT8 { return 0; };
  mInterface.Get16 = [](UINTN) EFIAPI -> UINT16 { return 0; };
  mInterface.Get32 = [](UINTN) EFIAPI -> UINT32 { return 0; };
  mInterface.Get64 = [](UINTN) EFIAPI -> UINT64 { return 0; };
  mInterface.GetPtr = [](UINTN) EFIAPI -> VOID* { return nullptr; };
  mInterface.GetBool = GetBool;
  mInterface.GetSize = [](UINTN) EFIAPI -> UINTN { return 0; };
  FillUnprovided(std::make_index_sequence<std::size(decltype(mInterface.Remaining){})>());
  sLive = this;
}

PcdProtocol::~PcdProtocol() {
  if (sLive == this) {
    sLive = nullptr;
  }
}

BOOLEAN EFIAPI PcdProtocol::GetBool(UINTN Token) {
  // A getter has no status to fail with: the rules apply, the fault plan does not.
  if (sLive == nullptr || sLive->mEnvironment.Enter("PCD.GetBool", TPL_NOTIFY, false)) {
    return FALSE;
  }
  auto Found = sLive->mBooleans.find(Token);
  bool Value = Found != sLive->mBooleans.end() && Found->second;
  if (TraceRecord* Note = sLive->mEnvironment.Note(
          "PCD.GetBool", Text("token %llu = %s", Token, Value ? "TRUE" : "FALSE"), EFI_SUCCESS)) {
    Note->Value = Value;
    Note->Handle = Token;
  }
  return Value ? TRUE : FALSE;
}

// A member past GetSize: answers 0 (EFI_SUCCESS for the setters) and is recorded as unprovided.
template <size_t Slot>
UINTN EFIAPI PcdProtocol::Unprovided() {
  if (sLive != nullptr && !sLive->mEnvironment.Enter("PCD", TPL_NOTIFY, false)) {
    sLive->mEnvironment.Note("PCD", Text("member %zu is not provided", Slot + 8), EFI_UNSUPPORTED,
                             TraceKind::Unsupported);
  }
  return 0;
}

template <size_t... Slots>
void PcdProtocol::FillUnprovided(std::index_sequence<Slots...>) {
  ((mInterface.Remaining[Slots] = reinterpret_cast<VOID*>(&Unprovided<Slots>)), ...);
}

} // namespace emu
