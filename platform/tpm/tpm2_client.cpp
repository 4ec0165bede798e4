// TPM 2.0 command streams as the TPM 2.0 library specification lays them out.
#include "platform/tpm/tpm2_client.h"
#include "platform/tpm/tpm_command.h"

#include <algorithm>

#include "platform/tpm/tpm_algorithms.h"
#include "platform/tpm/tpm_wire.h"

namespace emu {
namespace {

// Builds TPM 2.0 commands, runs them through Run and parses the response bodies. Commands that
// need authorisation carry the sessions tag and a password area between handles and parameters,
// and their responses then begin with a parameter size that has to be skipped. HashAndExtend
// drives one event sequence whose handle links its commands, while ReadBank repeats a read until
// it has the whole bank or gets no further. Both bank lists come from the same capability query in
// PcrSelections.
constexpr uint16_t kTagNoSessions = 0x8001;
constexpr uint16_t kTagSessions = 0x8002;
constexpr uint32_t kCcStartup = 0x00000144;
constexpr uint32_t kCcPcrAllocate = 0x0000012B;
constexpr uint32_t kCcSequenceUpdate = 0x0000015C;
constexpr uint32_t kCcGetCapability = 0x0000017A;
constexpr uint32_t kCcPcrRead = 0x0000017E;
constexpr uint32_t kCcEventSequenceComplete = 0x00000185;
constexpr uint32_t kCcHashSequenceStart = 0x00000186;
constexpr uint16_t kStartupClear = 0x0000;
constexpr uint32_t kCapPcrs = 0x00000005;
constexpr uint32_t kCapTpmProperties = 0x00000006;
constexpr uint32_t kPtManufacturer = 0x00000105;
constexpr uint32_t kRhPlatform = 0x4000000C;
constexpr uint32_t kRhNull = 0x40000007;
constexpr uint32_t kRsPassword = 0x40000009;
constexpr size_t kMaxBuffer = 1024;    // MAX_DIGEST_BUFFER: the most one sequence update takes
constexpr uint8_t kPcrSelectBytes = 3; // 24 PCRs

TpmWriter Command(uint16_t Tag, uint32_t Code) {
  TpmWriter W;
  W.U16(Tag).U32(0).U32(Code);
  return W;
}

// One password session with the empty authorisation per handle that needs one.
void PasswordSessions(TpmWriter& W, unsigned Count) {
  // The area's byte count comes first; each session takes 4 + 2 + 1 + 2 = 9 bytes, so two sessions
  // give 18.
  W.U32(9 * Count);
  for (unsigned I = 0; I < Count; ++I) {
    W.U32(kRsPassword).U16(0).U8(0).U16(0);
  }
}

void PcrSelection(TpmWriter& W, TPM_ALG_ID Bank, uint32_t Select) {
  W.U16(Bank).U8(kPcrSelectBytes);
  for (uint8_t I = 0; I < kPcrSelectBytes; ++I) {
    // The bitmap goes out lowest byte first: PCR n is bit n % 8 of byte n / 8. PCR 10 alone,
    // 0x000400, is sent as 00 04 00.
    W.U8(static_cast<uint8_t>(Select >> (8 * I)));
  }
}

} // namespace

std::vector<uint8_t> Tpm2Client::Run(std::vector<uint8_t> Command, uint32_t* ResponseCode) {
  return RunTpmCommand(mDevice, Command, ResponseCode);
}

uint32_t Tpm2Client::Startup() {
  uint32_t Code = 0;
  Run(Command(kTagNoSessions, kCcStartup).U16(kStartupClear).Finish(), &Code);
  return Code;
}

std::vector<std::pair<TPM_ALG_ID, bool>> Tpm2Client::PcrSelections() {
  uint32_t Code = 0;
  std::vector<uint8_t> Body =
      Run(Command(kTagNoSessions, kCcGetCapability).U32(kCapPcrs).U32(0).U32(16).Finish(), &Code);
  std::vector<std::pair<TPM_ALG_ID, bool>> Banks;
  if (Code != 0) {
    return Banks;
  }
  TpmReader R(Body);
  R.U8();  // more data
  R.U32(); // capability
  const uint32_t Count = R.U32();
  for (uint32_t I = 0; I < Count && !R.Failed(); ++I) {
    const TPM_ALG_ID Bank = R.U16();
    // The inner U8 reads the bitmap's length, and Bytes then takes that many.
    const std::vector<uint8_t> Select = R.Bytes(R.U8());
    // An entry cut off by the end of the body is dropped, while those before it are kept.
    if (!R.Failed()) {
      // An implemented bank without PCRs is listed with an all-zero bitmap, which is what tells it
      // from an allocated one.
      Banks.emplace_back(
          Bank, std::any_of(Select.begin(), Select.end(), [](uint8_t B) { return B != 0; }));
    }
  }
  return Banks;
}

std::vector<TPM_ALG_ID> Tpm2Client::AllocatedBanks() {
  std::vector<TPM_ALG_ID> Banks;
  for (const auto& [Bank, Any] : PcrSelections()) {
    if (Any) {
      Banks.push_back(Bank);
    }
  }
  return Banks;
}

std::vector<TPM_ALG_ID> Tpm2Client::ImplementedBanks() {
  std::vector<TPM_ALG_ID> Banks;
  for (const auto& Selection : PcrSelections()) {
    Banks.push_back(Selection.first);
  }
  return Banks;
}

uint32_t Tpm2Client::Manufacturer() {
  uint32_t Code = 0;
  std::vector<uint8_t> Body = Run(Command(kTagNoSessions, kCcGetCapability)
                                      .U32(kCapTpmProperties)
                                      .U32(kPtManufacturer)
                                      .U32(1)
                                      .Finish(),
                                  &Code);
  TpmReader R(Body);
  R.U8();
  R.U32();
  const uint32_t Count = R.U32();
  const uint32_t Property = R.U32();
  const uint32_t Value = R.U32();
  // The property is compared because TPM2_GetCapability may answer with the next property it has
  // when the requested one is absent.
  return Code == 0 && !R.Failed() && Count == 1 && Property == kPtManufacturer ? Value : 0;
}

bool Tpm2Client::Allocate(std::span<const TPM_ALG_ID> Banks) {
  // Every implemented bank is named in the command, since an unwanted one has to be given an empty
  // selection to lose its PCRs. A requested bank that the TPM does not implement is left out.
  const std::vector<TPM_ALG_ID> Implemented = ImplementedBanks();
  TpmWriter W = Command(kTagSessions, kCcPcrAllocate);
  W.U32(kRhPlatform);
  PasswordSessions(W, 1);
  W.U32(static_cast<uint32_t>(Implemented.size()));
  for (TPM_ALG_ID Bank : Implemented) {
    const bool Wanted = std::find(Banks.begin(), Banks.end(), Bank) != Banks.end();
    PcrSelection(W, Bank, Wanted ? 0xFFFFFF : 0);
  }
  uint32_t Code = 0;
  std::vector<uint8_t> Body = Run(W.Finish(), &Code);
  TpmReader R(Body);
  R.U32(); // parameter size
  // A zero response code only means the command ran; the byte after the parameter size says
  // whether the allocation was accepted. Failed is tested last so that it covers that read too.
  return Code == 0 && R.U8() == 1 && !R.Failed();
}

std::optional<std::vector<TpmDigest>> Tpm2Client::HashAndExtend(std::optional<uint32_t> Pcr,
                                                                std::span<const uint8_t> Data) {
  uint32_t Code = 0;
  // An event sequence: TPM2_HashSequenceStart with no algorithm, empty authorisation.
  std::vector<uint8_t> Body =
      Run(Command(kTagNoSessions, kCcHashSequenceStart).U16(0).U16(TPM_ALG_NULL).Finish(), &Code);
  // The start command has no sessions, so its body opens directly with the sequence handle.
  TpmReader Start(Body);
  const uint32_t Sequence = Start.U32();
  if (Code != 0 || Start.Failed()) {
    return std::nullopt;
  }
  size_t At = 0;
  // Every piece but the last goes through updates; the last one completes the sequence.
  while (Data.size() - At > kMaxBuffer) {
    TpmWriter W = Command(kTagSessions, kCcSequenceUpdate);
    W.U32(Sequence);
    PasswordSessions(W, 1);
    // 2500 bytes take two updates of 1024 and leave 452 for the completion; exactly 1024 bytes
    // need no update at all.
    W.U16(static_cast<uint16_t>(kMaxBuffer)).Bytes(Data.subspan(At, kMaxBuffer));
    Run(W.Finish(), &Code);
    if (Code != 0) {
      return std::nullopt;
    }
    At += kMaxBuffer;
  }
  TpmWriter W = Command(kTagSessions, kCcEventSequenceComplete);
  // A PCR's handle equals its index. The null handle completes the sequence without extending any
  // PCR.
  W.U32(Pcr ? *Pcr : kRhNull).U32(Sequence);
  // Both handles, the PCR and the sequence, need authorisation, hence two sessions.
  PasswordSessions(W, 2);
  W.U16(static_cast<uint16_t>(Data.size() - At)).Bytes(Data.subspan(At));
  Body = Run(W.Finish(), &Code);
  if (Code != 0) {
    return std::nullopt;
  }
  TpmReader R(Body);
  R.U32(); // parameter size
  const uint32_t Count = R.U32();
  std::vector<TpmDigest> Digests;
  for (uint32_t I = 0; I < Count && !R.Failed(); ++I) {
    TpmDigest D;
    D.Algorithm = R.U16();
    // Digests arrive without a length, so the size comes from the algorithm table. After an
    // unknown identifier the rest cannot be located and the whole result is given up, although the
    // completion itself has succeeded.
    const TpmAlgorithm* Algorithm = TpmAlgorithmById(D.Algorithm);
    if (Algorithm == nullptr) {
      return std::nullopt;
    }
    D.Bytes = R.Bytes(Algorithm->DigestSize);
    Digests.push_back(std::move(D));
  }
  if (R.Failed()) {
    return std::nullopt;
  }
  return Digests;
}

std::vector<std::vector<uint8_t>> Tpm2Client::ReadBank(TPM_ALG_ID Bank) {
  std::vector<std::vector<uint8_t>> Values(kTpmPcrCount);
  // One bit per PCR still to be read, starting at 0xFFFFFF. If the TPM answers the lowest eight,
  // the next round asks for 0xFFFF00 and the one after for 0xFF0000.
  uint32_t Wanted = (1u << kTpmPcrCount) - 1;
  while (Wanted != 0) {
    TpmWriter W = Command(kTagNoSessions, kCcPcrRead);
    W.U32(1);
    PcrSelection(W, Bank, Wanted);
    uint32_t Code = 0;
    std::vector<uint8_t> Body = Run(W.Finish(), &Code);
    TpmReader R(Body);
    R.U32(); // update counter
    uint32_t Read = 0;
    const uint32_t Selections = R.U32();
    for (uint32_t I = 0; I < Selections; ++I) {
      const TPM_ALG_ID Selected = R.U16();
      const std::vector<uint8_t> Select = R.Bytes(R.U8());
      // Stopping at four bytes keeps the shift within the 32-bit mask.
      for (size_t Byte = 0; Selected == Bank && Byte < Select.size() && Byte < 4; ++Byte) {
        Read |= static_cast<uint32_t>(Select[Byte]) << (8 * Byte);
      }
    }
    // Bits that were not asked for are dropped, so every round that goes on clears at least one
    // bit of Wanted and the loop ends.
    Read &= Wanted;
    const uint32_t Count = R.U32();
    if (Code != 0 || R.Failed() || Read == 0) {
      break; // the bank has no more of them
    }
    // The values follow the selection bits in ascending PCR order, so the set bits of Read tell
    // which PCR each one belongs to.
    for (uint32_t Pcr = 0, Given = 0; Pcr < kTpmPcrCount && Given < Count; ++Pcr) {
      if ((Read & (1u << Pcr)) != 0) {
        Values[Pcr] = R.Bytes(R.U16());
        ++Given;
      }
    }
    if (R.Failed()) {
      break;
    }
    Wanted &= ~Read;
  }
  return Values;
}

} // namespace emu
