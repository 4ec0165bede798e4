// The emulated TCG (TPM 1.2) protocol on one libtpms TPM 1.2 (one per process, for the whole run),
// fed a sequence of calls as drivers make them: every member, each buffer a pool block of exactly
// its size that the protocol knows. A measured event must lie inside its buffer and be logged
// whole: its header with the SHA-1 digest, then exactly its event bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/firmware/trace.h"
#include "platform/firmware/virtual_clock.h"
#include "platform/tpm/tcg_protocol.h"
#include "platform/tpm/tpm12_client.h"
#include "tests/fuzz/fuzz_ops.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "platform_tcg12_event_fuzz: %s\n", What);
  std::abort();
}

emu::TpmDevice& Tpm() {
  static emu::TpmDevice* Device = [] {
    auto* Made = new emu::TpmDevice(emu::TpmFamily::Tpm12, {});
    emu::Tpm12Client(*Made).Startup();
    return Made;
  }();
  return *Device;
}

// TCG_PCR_EVENT: PCR index, event type, SHA-1 digest, event size, then the event's bytes.
constexpr size_t kEventHeader = 4 + 4 + 20 + 4;

uint32_t U32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

void CheckMeasured(const emu::TcgProtocol& Tcg, size_t Before, std::span<const uint8_t> Event) {
  if (Event.size() < kEventHeader || U32(Event.data() + 28) > Event.size() - kEventHeader) {
    Fail("an event not inside its buffer was measured");
  }
  const std::span<const uint8_t> Logged = Tcg.Log().Bytes().subspan(Before);
  const uint32_t EventSize = U32(Event.data() + 28);
  if (Logged.size() != kEventHeader + EventSize ||
      std::memcmp(Logged.data() + kEventHeader, Event.data() + kEventHeader, EventSize) != 0) {
    Fail("a logged record that is not the event whole");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  emu::VirtualClock Clock;
  emu::Trace Log{Clock};
  dxe_fuzz::FuzzOps Ops(Data, Size);
  emu::ProtocolEnvironment Environment;
  Environment.Log = &Log;
  Environment.KnownBuffer = [&](const void* Pointer) { return Ops.Known(Pointer); };
  emu::board::TpmObservation Seen;
  emu::TcgProtocol Tcg(Environment, &Tpm(), 0x200 + (Data[0] & 0x3) * 0x400, Seen);
  EFI_TCG_PROTOCOL* P1 = Tcg.Interface();
  for (unsigned Calls = 0; !Ops.Done() && Calls < 32; ++Calls) {
    switch (Ops.Byte() % 5) {
    case 0: {
      const TCG_ALGORITHM_ID Algorithm = (Ops.Byte() & 7) == 0 ? Ops.U32() : 4; // SHA-1
      std::span<uint8_t> Hashed = Ops.Buffer(512);
      std::span<uint8_t> Event = Ops.Buffer(512);
      const size_t Before = Tcg.Log().Bytes().size();
      UINT32 Number = 0;
      EFI_PHYSICAL_ADDRESS Last = 0;
      const EFI_STATUS Status = P1->HashLogExtendEvent(
          P1, reinterpret_cast<uintptr_t>(Hashed.data()), Hashed.size() + (Ops.Byte() & 1),
          Algorithm, reinterpret_cast<TCG_PCR_EVENT*>(Event.data()), &Number, &Last);
      if (Status == EFI_SUCCESS) {
        CheckMeasured(Tcg, Before, Event);
      }
      break;
    }
    case 1: {
      std::span<uint8_t> Event = Ops.Buffer(512);
      UINT32 Number = 0;
      const size_t Before = Tcg.Log().Bytes().size();
      if (P1->LogEvent(P1, reinterpret_cast<TCG_PCR_EVENT*>(Event.data()), &Number, Ops.Byte()) ==
          EFI_SUCCESS) {
        CheckMeasured(Tcg, Before, Event);
      }
      break;
    }
    case 2: {
      std::span<uint8_t> Hashed = Ops.Buffer(512);
      UINT64 Length = 0;
      UINT8 Digest[20] = {};
      UINT8* Result = Digest;
      P1->HashAll(P1, Hashed.data(), Hashed.size(), (Ops.Byte() & 7) == 0 ? Ops.U32() : 4, &Length,
                  &Result);
      break;
    }
    case 3: {
      std::span<uint8_t> Command = Ops.Buffer(512);
      std::span<uint8_t> Response = Ops.Buffer(4096);
      P1->PassThroughToTpm(P1, static_cast<UINT32>(Command.size()), Command.data(),
                           static_cast<UINT32>(Response.size()), Response.data());
      break;
    }
    default: {
      TCG_EFI_BOOT_SERVICE_CAPABILITY Capability{};
      UINT32 Features = 0;
      EFI_PHYSICAL_ADDRESS Location = 0;
      EFI_PHYSICAL_ADDRESS Last = 0;
      Capability.Size = Ops.Byte();
      P1->StatusCheck(P1, &Capability, &Features, &Location, &Last);
      break;
    }
    }
  }
  return 0;
}
