// Big-endian command building and bounded response reading, the byte order of both TPM families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace emu {

class TpmWriter {
public:
  TpmWriter& U8(uint8_t V) {
    mBytes.push_back(V);
    return *this;
  }
  TpmWriter& U16(uint16_t V) {
    return U8(static_cast<uint8_t>(V >> 8)).U8(static_cast<uint8_t>(V));
  }
  TpmWriter& U32(uint32_t V) {
    return U16(static_cast<uint16_t>(V >> 16)).U16(static_cast<uint16_t>(V));
  }
  TpmWriter& Bytes(std::span<const uint8_t> B) {
    mBytes.insert(mBytes.end(), B.begin(), B.end());
    return *this;
  }
  // Writes the total size (a u32 at offset 2, after the tag) once the command is complete.
  std::vector<uint8_t> Finish() {
    const auto Size = static_cast<uint32_t>(mBytes.size());
    for (int I = 0; I < 4; ++I) {
      mBytes[2 + I] = static_cast<uint8_t>(Size >> (24 - 8 * I));
    }
    return std::move(mBytes);
  }
  size_t Size() const { return mBytes.size(); }

private:
  std::vector<uint8_t> mBytes;
};

// Reads never run past the response; a short read sets the failed flag and yields zeros.
class TpmReader {
public:
  explicit TpmReader(std::span<const uint8_t> Bytes) : mBytes(Bytes) {}
  uint8_t U8() { return Take(1) ? mBytes[mAt - 1] : 0; }
  uint16_t U16() {
    const uint16_t High = U8();
    return static_cast<uint16_t>(High << 8 | U8());
  }
  uint32_t U32() {
    const uint32_t High = U16();
    return High << 16 | U16();
  }
  std::vector<uint8_t> Bytes(size_t Count) {
    if (!Take(Count)) {
      return {};
    }
    return {mBytes.begin() + static_cast<std::ptrdiff_t>(mAt - Count),
            mBytes.begin() + static_cast<std::ptrdiff_t>(mAt)};
  }
  bool Failed() const { return mFailed; }

private:
  bool Take(size_t Count) {
    if (mFailed || Count > mBytes.size() - mAt) {
      mFailed = true;
      return false;
    }
    mAt += Count;
    return true;
  }
  std::span<const uint8_t> mBytes;
  size_t mAt = 0;
  bool mFailed = false;
};

} // namespace emu
