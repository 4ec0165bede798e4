// The emulated TCG2 protocol on one libtpms TPM 2.0 (one per process, for the whole run), fed a
// sequence of calls as drivers make them: every member, each buffer a pool block of exactly its
// size that the protocol knows. An accepted event must lie inside its buffer, and the record
// logged for it must be whole, with one digest per active bank. The TPM 1.2 protocol has a
// fuzzer of its own (libtpms runs one TPM family per process).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/firmware/trace.h"
#include "platform/firmware/virtual_clock.h"
#include "platform/tpm/tcg2_protocol.h"
#include "platform/tpm/tpm2_client.h"
#include "tests/fuzz/fuzz_ops.h"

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

// One HashLogExtendEvent whose data to hash is the event itself, with the checks of a record.
void MeasureEvent(emu::Tcg2Protocol& Tcg2, uint64_t Flags, std::span<uint8_t> Event) {
  EFI_TCG2_PROTOCOL* P2 = Tcg2.Interface();
  const size_t Before = Tcg2.Log().Bytes().size();
  const auto Address = reinterpret_cast<uintptr_t>(Event.data());
  const EFI_STATUS Status = P2->HashLogExtendEvent(P2, Flags, Address, Event.size(),
                                                   reinterpret_cast<EFI_TCG2_EVENT*>(Event.data()));
  if (Status != EFI_SUCCESS && Status != EFI_VOLUME_FULL) {
    return;
  }
  const uint8_t* Data = Event.data();
  const size_t Size = Event.size();
  if (Size < 18 || U32(Data) > Size || U32(Data + 4) < 14 || U32(Data) < 4 + U32(Data + 4)) {
    Fail("an event not inside its buffer was measured");
  }
  const std::span<const uint8_t> Logged = Tcg2.Log().Bytes().subspan(Before);
  if (!Logged.empty()) {
    if (Logged.size() < 12 || U32(Logged.data() + 8) != Tcg2.ActiveBanks().size()) {
      Fail("a record without one digest per bank");
    }
    const size_t EventData = U32(Data) - 4 - U32(Data + 4);
    if (Logged.size() < 16 + EventData ||
        U32(Logged.data() + Logged.size() - EventData - 4) != EventData) {
      Fail("a record that is not whole");
    }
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
  emu::Tcg2Protocol Tcg2(Environment, &Tpm(), 0x400 + (Data[0] & 0x3) * 0x400, Seen);
  EFI_TCG2_PROTOCOL* P2 = Tcg2.Interface();
  for (unsigned Calls = 0; !Ops.Done() && Calls < 32; ++Calls) {
    switch (Ops.Byte() % 7) {
    case 0: {
      const uint64_t Flags = Ops.Byte() & 0x11;
      MeasureEvent(Tcg2, Flags, Ops.Buffer(1024));
      break;
    }
    case 1: { // the data hashed apart from the event
      const uint64_t Flags = Ops.Byte() & 0x11;
      std::span<uint8_t> Hashed = Ops.Buffer(512);
      std::span<uint8_t> Event = Ops.Buffer(512);
      P2->HashLogExtendEvent(P2, Flags, reinterpret_cast<uintptr_t>(Hashed.data()),
                             Hashed.size() + (Ops.Byte() & 1),
                             reinterpret_cast<EFI_TCG2_EVENT*>(Event.data()));
      break;
    }
    case 2: {
      EFI_TCG2_BOOT_SERVICE_CAPABILITY Capability{};
      Capability.Size = Ops.Byte();
      P2->GetCapability(P2, &Capability);
      break;
    }
    case 3: {
      EFI_PHYSICAL_ADDRESS Location = 0;
      EFI_PHYSICAL_ADDRESS Last = 0;
      BOOLEAN Truncated = FALSE;
      P2->GetEventLog(P2, Ops.Byte() % 4, &Location, &Last, &Truncated);
      break;
    }
    case 4: {
      std::span<uint8_t> Command = Ops.Buffer(512);
      std::span<uint8_t> Response = Ops.Buffer(4096);
      P2->SubmitCommand(P2, static_cast<UINT32>(Command.size()), Command.data(),
                        static_cast<UINT32>(Response.size()), Response.data());
      break;
    }
    case 5: {
      UINT32 Banks = 0;
      P2->GetActivePcrBanks(P2, &Banks);
      break;
    }
    default: {
      UINT32 Present = 0;
      UINT32 Response = 0;
      if (Ops.Byte() & 1) {
        P2->SetActivePcrBanks(P2, Ops.U32());
      } else {
        P2->GetResultOfSetActivePcrBanks(P2, &Present, &Response);
      }
      break;
    }
    }
  }
  return 0;
}
