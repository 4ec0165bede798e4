// The event log area and its records, in the little-endian layouts of the firmware profile.
#include "platform/tpm/tcg_event_log.h"

#include <algorithm>
#include <cstring>

#include "platform/tpm/tpm_algorithms.h"

namespace emu {
namespace {

// Builds event log records as byte vectors and stores them back to back in a fixed area. Put
// appends a value's bytes just as they lie in memory, so the layouts depend on a little-endian
// host and on structures without padding. The record builders only return bytes; Append is what
// places them in the log, whole or not at all.
template <class T>
void Put(std::vector<uint8_t>& Out, const T& Value) {
  const auto* Bytes = reinterpret_cast<const uint8_t*>(&Value);
  Out.insert(Out.end(), Bytes, Bytes + sizeof(T));
}

void PutBytes(std::vector<uint8_t>& Out, std::span<const uint8_t> Bytes) {
  Out.insert(Out.end(), Bytes.begin(), Bytes.end());
}

} // namespace

// The area starts zeroed and Append does not reallocate it, so records stay at the address where
// they were written.
TcgEventLog::TcgEventLog(size_t Capacity)
    : mArea(std::make_unique<uint8_t[]>(Capacity)), mCapacity(Capacity) {}

bool TcgEventLog::Append(std::span<const uint8_t> Record) {
  // mUsed never passes mCapacity here, so the subtraction cannot wrap. With 100 bytes of room and
  // 90 used, a record of 10 fits and one of 11 does not.
  if (Record.size() > mCapacity - mUsed) {
    // The flag is not reset here, and a shorter record may still be added after one was refused.
    mTruncated = true;
    return false;
  }
  std::memcpy(mArea.get() + mUsed, Record.data(), Record.size());
  // Taken before mUsed moves on, so it is the offset where the newest record starts.
  mLast = mUsed;
  mUsed += Record.size();
  ++mCount;
  return true;
}

std::vector<uint8_t> SpecIdEventRecord(std::span<const TPM_ALG_ID> Banks) {
  std::vector<uint8_t> Data;
  TCG_EfiSpecIDEventStruct Head = {};
  std::memcpy(Head.Signature, TCG_EFI_SPEC_ID_EVENT_SIGNATURE_03, sizeof(Head.Signature));
  Head.PlatformClass = TCG_PLATFORM_TYPE_CLIENT;
  Head.SpecVersionMinor = TCG_EFI_SPEC_ID_EVENT_MINOR_VERSION;
  Head.SpecVersionMajor = TCG_EFI_SPEC_ID_EVENT_MAJOR_VERSION;
  Head.SpecErrata = TCG_EFI_SPEC_ID_EVENT_ERRATA;
  Head.UintnSize = TCG_EFI_SPEC_ID_EVENT_UINTN_SIZE_64;
  Head.NumberOfAlgorithms = static_cast<UINT32>(Banks.size());
  Put(Data, Head);
  // A bank missing from the table still gets an entry, with size 0, so the entries match
  // NumberOfAlgorithms.
  for (TPM_ALG_ID Bank : Banks) {
    const TpmAlgorithm* Algorithm = TpmAlgorithmById(Bank);
    Put(Data, TCG_EfiSpecIdEventAlgorithmSize{
                  Bank, static_cast<UINT16>(Algorithm != nullptr ? Algorithm->DigestSize : 0)});
  }
  Data.push_back(0); // no vendor information
  const std::vector<uint8_t> NoDigest(SHA1_DIGEST_SIZE, 0);
  // The first record uses the older layout with one SHA-1 field, left zero, so it can be read
  // before the digest sizes are known.
  return PcrEventRecord(0, EV_NO_ACTION, NoDigest, Data);
}

std::vector<uint8_t> PcrEvent2Record(uint32_t Pcr, uint32_t Type,
                                     std::span<const TpmDigest> Digests,
                                     std::span<const uint8_t> Data) {
  std::vector<uint8_t> Out;
  Put(Out, TCG_PCR_EVENT2_HEADER{Pcr, Type, static_cast<UINT32>(Digests.size())});
  for (const TpmDigest& Digest : Digests) {
    // No digest length is written; a reader takes it from the log's first record by algorithm.
    Put(Out, Digest.Algorithm);
    PutBytes(Out, Digest.Bytes);
  }
  Put(Out, static_cast<UINT32>(Data.size()));
  PutBytes(Out, Data);
  return Out;
}

std::vector<uint8_t> PcrEventRecord(uint32_t Pcr, uint32_t Type, std::span<const uint8_t> Sha1,
                                    std::span<const uint8_t> Data) {
  std::vector<uint8_t> Out;
  Put(Out, static_cast<TCG_PCRINDEX>(Pcr));
  Put(Out, static_cast<TCG_EVENTTYPE>(Type));
  PutBytes(Out, Sha1.first(std::min<size_t>(Sha1.size(), SHA1_DIGEST_SIZE)));
  // A short or empty digest is padded with zeros and a longer one was cut above, so EventSize
  // lands at offset 28: 4 + 4 + 20.
  Out.resize(offsetof(TCG_PCR_EVENT, EventSize), 0);
  Put(Out, static_cast<UINT32>(Data.size()));
  PutBytes(Out, Data);
  return Out;
}

} // namespace emu
