// Settings of the board's TPM and what a boot left in it, kept in the boot's parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/firmware/trace.h"
#include "platform/tpm/tpm2_client.h"

namespace emu::board {

enum class TpmKind { None, Tpm20, Tpm12 };

// The board's TPM and the protocols the platform publishes for it. Each protocol defaults to
// the TPM it serves; one given without its TPM answers as a protocol with no TPM behind it.
struct TpmSettings {
  TpmKind Kind = TpmKind::None;
  std::vector<TPM_ALG_ID> Banks = {TPM_ALG_SHA1, TPM_ALG_SHA256}; // TPM 2.0 PCR banks
  std::optional<bool> Tcg2Protocol;
  std::optional<bool> TcgProtocol;
  uint32_t EventLogSize = 0x10000; // bytes of each protocol's log area
  bool Tcg2WithTpm() const { return Tcg2Protocol.value_or(Kind == TpmKind::Tpm20); }
  bool TcgWithTpm() const { return TcgProtocol.value_or(Kind == TpmKind::Tpm12); }
};

// One event a protocol hashed, extended and logged.
struct TpmEvent {
  std::string Protocol; // "TCG2" or "TCG"
  uint32_t Pcr = 0;
  uint32_t Type = 0;
  std::vector<TpmDigest> Digests; // one per active bank, in the log's order
  std::vector<uint8_t> Data;
  bool Logged = true; // false: extended only, or the log was full
  TraceOrigin By;
};

// One HashLogExtendEvent call and its outcome, whether it measured anything or not.
struct TpmCall {
  std::string Protocol;
  uint32_t Pcr = 0;
  uint64_t Status = 0;
  TraceOrigin By;
};

struct TpmPcrBank {
  TPM_ALG_ID Algorithm = 0;
  std::vector<std::vector<uint8_t>> Values; // PCR 0 to 23, read from the TPM at the end
};

struct TpmObservation {
  TpmKind Kind = TpmKind::None;
  bool Tcg2Protocol = false;
  bool TcgProtocol = false;
  std::vector<TPM_ALG_ID> ActiveBanks; // as the TPM reports them (TPM 1.2: SHA-1)
  std::string Manufacturer;            // the TPM's vendor text
  std::vector<TpmEvent> Events;
  std::vector<TpmCall> Calls;
  std::string LogFormat; // "TCG_2" (crypto-agile) or "TCG_1_2" (SHA-1)
  std::vector<uint8_t> EventLog;
  bool LogTruncated = false;
  std::vector<TpmPcrBank> Pcrs;
};

// What the TPM keeps from boot to boot of one runner: its NV memory.
struct TpmNvState {
  TpmKind Kind = TpmKind::None;
  std::vector<uint8_t> Permanent;
};

} // namespace emu::board
