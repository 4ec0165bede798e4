// The emulated TCG protocols fed an arbitrary event, as a driver hands it in: in a pool buffer
// of exactly its size that the protocol knows, with the same bytes as the data to hash. The TPM
// 2.0 protocol runs on one libtpms TPM for the whole run (libtpms has one TPM per process); the
// TPM 1.2 protocol without a TPM checks its arguments only. An accepted event must lie inside
// its buffer, and the record logged for it must be whole, with one digest per active bank.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/firmware/trace.h"
#include "platform/firmware/virtual_clock.h"
#include "platform/tpm/tcg2_protocol.h"
#include "platform/tpm/tcg_protocol.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "platform_tcg_event_fuzz: %s\n", What);
  std::abort();
}

emu::TpmDevice& Tpm() {
  static emu::TpmDevice* Device = [] {
    auto* Made = new emu::TpmDevice(emu::TpmFamily::Tpm20, {});
    emu::Tpm2Client(*Made).Startup();
    return Made;
  }();
  return *Device;
}

uint32_t U32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) {
    return 0; // no buffer the protocols could know
  }
  emu::VirtualClock Clock;
  emu::Trace Log{Clock};
  std::unique_ptr<uint8_t[]> Bytes(new uint8_t[Size]);
  std::memcpy(Bytes.get(), Data, Size);
  emu::ProtocolEnvironment Environment;
  Environment.Log = &Log;
  Environment.KnownBuffer = [&](const void* Pointer) -> std::span<const uint8_t> {
    const auto* P = static_cast<const uint8_t*>(Pointer);
    if (P < Bytes.get() || P >= Bytes.get() + Size) {
      return {};
    }
    return {P, static_cast<size_t>(Bytes.get() + Size - P)};
  };
  emu::board::TpmObservation Seen;
  emu::Tcg2Protocol Tcg2(Environment, &Tpm(), 0x400, Seen);
  EFI_TCG2_PROTOCOL* P2 = Tcg2.Interface();
  const size_t Before = Tcg2.Log().Bytes().size();
  const uint64_t Flags = Data[0] & 0x11;
  const auto Address = reinterpret_cast<uintptr_t>(Bytes.get());
  const EFI_STATUS Status = P2->HashLogExtendEvent(P2, Flags, Address, Size,
                                                   reinterpret_cast<EFI_TCG2_EVENT*>(Bytes.get()));
  if (Status == EFI_SUCCESS || Status == EFI_VOLUME_FULL) {
    if (Size < 18 || U32(Data) > Size || U32(Data + 4) < 14 || U32(Data) < 4 + U32(Data + 4)) {
      Fail("an event not inside its buffer was measured");
    }
    const std::span<const uint8_t> Logged = Tcg2.Log().Bytes().subspan(Before);
    const size_t Banks = Tcg2.ActiveBanks().size();
    if (!Logged.empty()) {
      if (Logged.size() < 12 || U32(Logged.data() + 8) != Banks) {
        Fail("a record without one digest per bank");
      }
      const size_t EventData = U32(Data) - 4 - U32(Data + 4);
      if (Logged.size() < 16 + EventData ||
          U32(Logged.data() + Logged.size() - EventData - 4) != EventData) {
        Fail("a record that is not whole");
      }
    }
  }
  emu::TcgProtocol Tcg(Environment, nullptr, 0x400, Seen);
  EFI_TCG_PROTOCOL* P1 = Tcg.Interface();
  UINT32 Number = 0;
  EFI_PHYSICAL_ADDRESS Last = 0;
  const EFI_STATUS Status1 = P1->HashLogExtendEvent(
      P1, Address, Size, 4, reinterpret_cast<TCG_PCR_EVENT*>(Bytes.get()), &Number, &Last);
  if (Status1 == EFI_SUCCESS) {
    Fail("a TCG protocol without a TPM measured");
  }
  return 0;
}
