// EFI_TCG2_PROTOCOL on the board's TPM 2.0: capability, the crypto-agile event log, hash, extend
// and log, command pass-through and the active banks. Without a TPM 2.0 behind it (a board whose
// TPM is 1.2, or none) it answers as such a protocol does: no TPM present, measurements refused.
#pragma once

#include <memory>
#include <optional>

#include "common/firmware_services/protocols/tcg2.h"
#include "platform/protocols/protocol_environment.h"
#include "platform/tpm/tcg_event_log.h"
#include "platform/tpm/tpm_settings.h"

namespace emu {

class Tcg2Protocol {
public:
  // Device null: no TPM 2.0. Seen receives every call and event; it outlives the protocol.
  Tcg2Protocol(ProtocolEnvironment Environment, TpmDevice* Device, size_t LogCapacity,
               board::TpmObservation& Seen);
  Tcg2Protocol(const Tcg2Protocol&) = delete;
  Tcg2Protocol& operator=(const Tcg2Protocol&) = delete;

  EFI_TCG2_PROTOCOL* Interface() { return &mInterface.Protocol; }
  const TcgEventLog& Log() const { return mLog; }
  const std::vector<TPM_ALG_ID>& ActiveBanks() const { return mBanks; }

  EFI_STATUS HashLogExtendEvent(UINT64 Flags, EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                const EFI_TCG2_EVENT* Event);

private:
  struct Binding {
    EFI_TCG2_PROTOCOL Protocol;
    Tcg2Protocol* Self;
  };
  static Tcg2Protocol& From(EFI_TCG2_PROTOCOL* This) {
    return *reinterpret_cast<Binding*>(This)->Self;
  }
  static EFI_STATUS EFIAPI GetCapabilityEntry(EFI_TCG2_PROTOCOL* This,
                                              EFI_TCG2_BOOT_SERVICE_CAPABILITY* Capability);
  static EFI_STATUS EFIAPI GetEventLogEntry(EFI_TCG2_PROTOCOL* This,
                                            EFI_TCG2_EVENT_LOG_FORMAT Format,
                                            EFI_PHYSICAL_ADDRESS* Location,
                                            EFI_PHYSICAL_ADDRESS* LastEntry, BOOLEAN* Truncated);
  static EFI_STATUS EFIAPI HashLogExtendEventEntry(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                                   EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                                   EFI_TCG2_EVENT* Event);
  static EFI_STATUS EFIAPI SubmitCommandEntry(EFI_TCG2_PROTOCOL* This, UINT32 InputSize,
                                              UINT8* Input, UINT32 OutputSize, UINT8* Output);
  static EFI_STATUS EFIAPI GetActivePcrBanksEntry(EFI_TCG2_PROTOCOL* This, UINT32* Banks);
  static EFI_STATUS EFIAPI SetActivePcrBanksEntry(EFI_TCG2_PROTOCOL* This, UINT32 Banks);
  static EFI_STATUS EFIAPI GetResultOfSetActivePcrBanksEntry(EFI_TCG2_PROTOCOL* This,
                                                             UINT32* OperationPresent,
                                                             UINT32* Response);

  EFI_STATUS Measure(UINT64 Flags, EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                     const EFI_TCG2_EVENT* Event, uint32_t* Pcr);
  // Whether a driver's buffer may be read for Size bytes: a known buffer must hold them.
  bool Readable(const void* Pointer, uint64_t Size) const;
  EFI_TCG2_EVENT_ALGORITHM_BITMAP BankBits(const std::vector<TPM_ALG_ID>& Banks) const;

  ProtocolEnvironment mEnvironment;
  TpmDevice* mDevice;
  board::TpmObservation& mSeen;
  std::vector<TPM_ALG_ID> mBanks;       // active: the allocated ones
  std::vector<TPM_ALG_ID> mImplemented; // every bank the TPM could allocate
  uint32_t mManufacturer = 0;
  TcgEventLog mLog;
  Binding mInterface;
};

} // namespace emu
