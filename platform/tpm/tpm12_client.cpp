// TPM 1.2 command streams as the TPM 1.2 main specification (part 3) lays them out.
#include "platform/tpm/tpm12_client.h"
#include "platform/tpm/tpm_command.h"

#include <algorithm>

#include "platform/tpm/tpm_wire.h"

namespace emu {
namespace {

// Builds TPM 1.2 commands, runs them on the device and picks the results out of the response
// bodies. Every method starts from Command, adds its parameters in wire order and passes the
// finished bytes to Run, which strips the response header and reports the return code. Sha1 is the
// one multi-command exchange: start, updates, then a completion that may also extend a PCR.
constexpr uint16_t kTagRquCommand = 0x00C1;
constexpr uint32_t kOrdExtend = 0x00000014;
constexpr uint32_t kOrdPcrRead = 0x00000015;
constexpr uint32_t kOrdStartup = 0x00000099;
constexpr uint32_t kOrdSha1Start = 0x000000A0;
constexpr uint32_t kOrdSha1Update = 0x000000A1;
constexpr uint32_t kOrdSha1Complete = 0x000000A2;
constexpr uint32_t kOrdSha1CompleteExtend = 0x000000A3;
constexpr uint16_t kStClear = 0x0001;
constexpr size_t kSha1Block = 64; // updates take whole blocks; the completion at most one
constexpr size_t kDigestSize = 20;

TpmWriter Command(uint32_t Ordinal) {
  TpmWriter W;
  // The size field is written as 0 because the length is not known until the caller has added its
  // parameters.
  W.U16(kTagRquCommand).U32(0).U32(Ordinal);
  return W;
}

} // namespace

std::vector<uint8_t> Tpm12Client::Run(std::vector<uint8_t> Command, uint32_t* ReturnCode) {
  return RunTpmCommand(mDevice, Command, ReturnCode);
}

uint32_t Tpm12Client::Startup() {
  uint32_t Code = 0;
  Run(Command(kOrdStartup).U16(kStClear).Finish(), &Code);
  return Code;
}

std::optional<std::vector<uint8_t>> Tpm12Client::Sha1(std::span<const uint8_t> Data,
                                                      std::optional<uint32_t> Pcr) {
  uint32_t Code = 0;
  std::vector<uint8_t> Body = Run(Command(kOrdSha1Start).Finish(), &Code);
  TpmReader Start(Body);
  size_t MaxBytes = Start.U32();
  if (Code != 0 || Start.Failed()) {
    return std::nullopt;
  }
  // Rounded down to whole 64-byte blocks: 100 becomes 64, and 40 becomes 0, which is then raised
  // to one block so that the loop can advance.
  MaxBytes -= MaxBytes % kSha1Block;
  if (MaxBytes == 0) {
    MaxBytes = kSha1Block;
  }
  size_t At = 0;
  while (Data.size() - At > kSha1Block) {
    size_t Piece = std::min(MaxBytes, Data.size() - At);
    Piece -= Piece % kSha1Block;
    // 200 bytes go as an update of 192 and a completion of 8. 128 bytes would fit one update
    // exactly, so 64 are held back for the completion.
    if (Piece == Data.size() - At) {
      Piece -= kSha1Block; // the completion takes the last block
    }
    Run(Command(kOrdSha1Update)
            .U32(static_cast<uint32_t>(Piece))
            .Bytes(Data.subspan(At, Piece))
            .Finish(),
        &Code);
    if (Code != 0) {
      return std::nullopt;
    }
    At += Piece;
  }
  TpmWriter W = Command(Pcr ? kOrdSha1CompleteExtend : kOrdSha1Complete);
  if (Pcr) {
    W.U32(*Pcr);
  }
  W.U32(static_cast<uint32_t>(Data.size() - At)).Bytes(Data.subspan(At));
  Body = Run(W.Finish(), &Code);
  TpmReader R(Body);
  // The digest is the first field of either completion's response, so one read serves both.
  std::vector<uint8_t> Digest = R.Bytes(kDigestSize);
  if (Code != 0 || R.Failed()) {
    return std::nullopt;
  }
  return Digest;
}

// Digest goes out without a length in front, so it must be exactly 20 bytes.
std::optional<std::vector<uint8_t>> Tpm12Client::Extend(uint32_t Pcr,
                                                        std::span<const uint8_t> Digest) {
  uint32_t Code = 0;
  std::vector<uint8_t> Body = Run(Command(kOrdExtend).U32(Pcr).Bytes(Digest).Finish(), &Code);
  TpmReader R(Body);
  std::vector<uint8_t> Value = R.Bytes(kDigestSize);
  if (Code != 0 || R.Failed()) {
    return std::nullopt;
  }
  return Value;
}

std::optional<std::vector<uint8_t>> Tpm12Client::ReadPcr(uint32_t Pcr) {
  uint32_t Code = 0;
  std::vector<uint8_t> Body = Run(Command(kOrdPcrRead).U32(Pcr).Finish(), &Code);
  TpmReader R(Body);
  std::vector<uint8_t> Value = R.Bytes(kDigestSize);
  if (Code != 0 || R.Failed()) {
    return std::nullopt;
  }
  return Value;
}

} // namespace emu
