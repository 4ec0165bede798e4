// Fuzz input read as a sequence of calls: bytes taken in order, zero once the input runs out,
// and caller buffers of exactly their size (a heap block each, so that AddressSanitizer sees any
// read past them) that a protocol under test can be told about as known buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace dxe_fuzz {

class FuzzOps {
public:
  FuzzOps(const uint8_t* Data, size_t Size) : mData(Data), mSize(Size) {}

  bool Done() const { return mAt >= mSize; }
  uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16() | (static_cast<uint32_t>(U16()) << 16)); }
  // A length (two bytes, below Limit), then that many bytes, in a buffer of exactly that size;
  // no buffer at all (a null pointer) for a length of 0.
  std::span<uint8_t> Buffer(size_t Limit) {
    size_t Length = Limit == 0 ? 0 : U16() % Limit;
    Length = std::min(Length, mSize - std::min(mAt, mSize));
    if (Length == 0) {
      return {};
    }
    auto& Block = mBuffers.emplace_back(new uint8_t[Length]);
    std::memcpy(Block.get(), mData + mAt, Length);
    mAt += Length;
    mSpans.emplace_back(Block.get(), Length);
    return mSpans.back();
  }
  // What lies from Pointer to the end of the buffer holding it; empty outside every buffer.
  std::span<const uint8_t> Known(const void* Pointer) const {
    const auto* P = static_cast<const uint8_t*>(Pointer);
    for (const auto& Span : mSpans) {
      if (!Span.empty() && P >= Span.data() && P < Span.data() + Span.size()) {
        return {P, static_cast<size_t>(Span.data() + Span.size() - P)};
      }
    }
    return {};
  }

private:
  const uint8_t* mData;
  size_t mSize;
  size_t mAt = 0;
  std::vector<std::unique_ptr<uint8_t[]>> mBuffers;
  std::vector<std::span<uint8_t>> mSpans;
};

} // namespace dxe_fuzz
