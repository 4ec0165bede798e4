// EFI_TCG_PROTOCOL on the board's TPM 1.2: status, SHA-1 through the TPM, the SHA-1 event log,
// hash, extend and log, and command pass-through. Without a TPM 1.2 behind it, it reports no
// TPM present and refuses to measure.
#pragma once

#include "common/firmware_services/protocols/tcg.h"
#include "platform/protocols/protocol_environment.h"
#include "platform/tpm/tcg_event_log.h"
#include "platform/tpm/tpm_settings.h"

namespace emu {

class TcgProtocol {
public:
  // Device null: no TPM 1.2. Seen receives every call and event; it outlives the protocol.
  TcgProtocol(ProtocolEnvironment Environment, TpmDevice* Device, size_t LogCapacity,
              board::TpmObservation& Seen);
  TcgProtocol(const TcgProtocol&) = delete;
  TcgProtocol& operator=(const TcgProtocol&) = delete;

  EFI_TCG_PROTOCOL* Interface() { return &mInterface.Protocol; }
  const TcgEventLog& Log() const { return mLog; }

private:
  struct Binding {
    EFI_TCG_PROTOCOL Protocol;
    TcgProtocol* Self;
  };
  static TcgProtocol& From(EFI_TCG_PROTOCOL* This) {
    return *reinterpret_cast<Binding*>(This)->Self;
  }
  static EFI_STATUS EFIAPI StatusCheckEntry(EFI_TCG_PROTOCOL* This,
                                            TCG_EFI_BOOT_SERVICE_CAPABILITY* Capability,
                                            UINT32* Features, EFI_PHYSICAL_ADDRESS* Location,
                                            EFI_PHYSICAL_ADDRESS* LastEntry);
  static EFI_STATUS EFIAPI HashAllEntry(EFI_TCG_PROTOCOL* This, UINT8* Data, UINT64 Length,
                                        TCG_ALGORITHM_ID Algorithm, UINT64* HashedLength,
                                        UINT8** Result);
  static EFI_STATUS EFIAPI LogEventEntry(EFI_TCG_PROTOCOL* This, TCG_PCR_EVENT* Event,
                                         UINT32* EventNumber, UINT32 Flags);
  static EFI_STATUS EFIAPI PassThroughEntry(EFI_TCG_PROTOCOL* This, UINT32 InputSize, UINT8* Input,
                                            UINT32 OutputSize, UINT8* Output);
  static EFI_STATUS EFIAPI HashLogExtendEventEntry(EFI_TCG_PROTOCOL* This,
                                                   EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                                   TCG_ALGORITHM_ID Algorithm, TCG_PCR_EVENT* Event,
                                                   UINT32* EventNumber,
                                                   EFI_PHYSICAL_ADDRESS* LastEntry);

  EFI_STATUS Measure(EFI_PHYSICAL_ADDRESS Data, UINT64 Length, TCG_ALGORITHM_ID Algorithm,
                     TCG_PCR_EVENT* Event, UINT32* EventNumber, EFI_PHYSICAL_ADDRESS* LastEntry,
                     uint32_t* Pcr);
  // The event's data when its header and EventSize bytes lie inside the caller's buffer.
  std::optional<std::span<const uint8_t>> EventData(const TCG_PCR_EVENT* Event) const;
  bool Readable(const void* Pointer, uint64_t Size) const;
  TraceOrigin Origin() const;

  ProtocolEnvironment mEnvironment;
  TpmDevice* mDevice;
  board::TpmObservation& mSeen;
  TcgEventLog mLog;
  Binding mInterface;
};

} // namespace emu
