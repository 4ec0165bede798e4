// The firmware's TCG event log: a fixed area of memory whose address the protocols hand out,
// records appended until it is full; and the records of its two formats (the crypto-agile one
// of TPM 2.0, opened by the Spec ID event, and the SHA-1 one of TPM 1.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/tpm/tpm2_client.h"

namespace emu {

class TcgEventLog {
public:
  explicit TcgEventLog(size_t Capacity);

  // Appends a record; false, and the log marked truncated, when it does not fit.
  bool Append(std::span<const uint8_t> Record);
  uintptr_t Start() const { return reinterpret_cast<uintptr_t>(mArea.get()); }
  // The address of the last record; 0 while the log is empty.
  uintptr_t LastEntry() const { return mCount == 0 ? 0 : Start() + mLast; }
  bool Truncated() const { return mTruncated; }
  size_t Count() const { return mCount; }
  std::span<const uint8_t> Bytes() const { return {mArea.get(), mUsed}; }

private:
  std::unique_ptr<uint8_t[]> mArea;
  size_t mCapacity;
  size_t mUsed = 0;
  size_t mLast = 0;
  size_t mCount = 0;
  bool mTruncated = false;
};

// The Spec ID Event03 record that opens a crypto-agile log: PCR 0, EV_NO_ACTION, a zero SHA-1
// digest, and the banks whose digests every later record carries.
std::vector<uint8_t> SpecIdEventRecord(std::span<const TPM_ALG_ID> Banks);
// A TCG_PCR_EVENT2 record with one digest per bank.
std::vector<uint8_t> PcrEvent2Record(uint32_t Pcr, uint32_t Type,
                                     std::span<const TpmDigest> Digests,
                                     std::span<const uint8_t> Data);
// A TCG_PCR_EVENT record (TPM 1.2) with its SHA-1 digest.
std::vector<uint8_t> PcrEventRecord(uint32_t Pcr, uint32_t Type, std::span<const uint8_t> Sha1,
                                    std::span<const uint8_t> Data);

} // namespace emu
