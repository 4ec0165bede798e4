// A structure-aware mutator for fuzz inputs that hold HOBs after a number of leading bytes: it
// splits the HOBs by their own lengths and changes one of them as a whole (its payload with
// libFuzzer's byte mutations and its length kept true, or a HOB repeated, dropped, moved, given
// another HOB's GUID, or its length broken), so that mutations reach the consumers behind the
// walk instead of stopping at it. Bytes that do not split into HOBs get plain byte mutations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

namespace dxe_fuzz {

// Generic HOB header: type (2 bytes), length (2 bytes), reserved (4); a GUID HOB (type 4)
// follows it with its 16-byte name.
constexpr size_t kHobHeader = 8;
constexpr uint16_t kGuidHobType = 4;
constexpr size_t kGuidHobHeader = kHobHeader + 16;

using Hob = std::vector<uint8_t>;

inline uint16_t HobField(const uint8_t* Bytes, size_t Offset) {
  return static_cast<uint16_t>(Bytes[Offset] | (Bytes[Offset + 1] << 8));
}

inline void SetLength(Hob& Entry) {
  Entry[2] = static_cast<uint8_t>(Entry.size());
  Entry[3] = static_cast<uint8_t>(Entry.size() >> 8);
}

// The HOBs of Data[0, Size), or false when their lengths do not tile it.
inline bool SplitHobs(const uint8_t* Data, size_t Size, std::vector<Hob>* Hobs) {
  size_t Offset = 0;
  while (Offset < Size) {
    if (Size - Offset < kHobHeader) {
      return false;
    }
    const uint16_t Length = HobField(Data + Offset, 2);
    if (Length < kHobHeader || Length > Size - Offset) {
      return false;
    }
    Hobs->emplace_back(Data + Offset, Data + Offset + Length);
    Offset += Length;
  }
  return true;
}

// Mutates the input in place: Lead bytes are left to libFuzzer's byte mutations, now and then.
inline size_t MutateHobs(uint8_t* Data, size_t Size, size_t MaxSize, unsigned Seed, size_t Lead) {
  std::mt19937 Rng(Seed);
  std::vector<Hob> Hobs;
  if (Size <= Lead || Rng() % 5 == 0 || !SplitHobs(Data + Lead, Size - Lead, &Hobs) ||
      Hobs.empty()) {
    return LLVMFuzzerMutate(Data, Size, MaxSize);
  }
  Hob& Chosen = Hobs[Rng() % Hobs.size()];
  const Hob& Other = Hobs[Rng() % Hobs.size()];
  switch (Rng() % 7) {
  case 0:
    Hobs.push_back(Chosen);
    break;
  case 1:
    if (Hobs.size() > 1) {
      Hobs.erase(Hobs.begin() + static_cast<std::ptrdiff_t>(Rng() % Hobs.size()));
    }
    break;
  case 2:
    std::swap(Chosen, Hobs[Rng() % Hobs.size()]);
    break;
  case 3:
    if (Chosen.size() >= kGuidHobHeader && Other.size() >= kGuidHobHeader) {
      std::memcpy(Chosen.data() + kHobHeader, Other.data() + kHobHeader, 16);
    }
    break;
  case 4: { // a length that lies, so the walk's own checks are tried
    const uint16_t Lie = static_cast<uint16_t>(Rng());
    Chosen[2] = static_cast<uint8_t>(Lie);
    Chosen[3] = static_cast<uint8_t>(Lie >> 8);
    break;
  }
  default: { // the payload, its length kept true
    const size_t Keep =
        HobField(Chosen.data(), 0) == kGuidHobType && Chosen.size() >= kGuidHobHeader
            ? kGuidHobHeader
            : kHobHeader;
    const size_t Payload = Chosen.size() - Keep;
    const size_t Room = std::max<size_t>(Payload * 2, 64);
    Chosen.resize(Keep + Room);
    size_t NewPayload = 1;
    if (Payload == 0) {
      Chosen[Keep] = static_cast<uint8_t>(Rng());
    } else {
      NewPayload = LLVMFuzzerMutate(Chosen.data() + Keep, Payload, Room);
    }
    Chosen.resize(Keep + NewPayload);
    if (Chosen.size() <= 0xFFFF) {
      SetLength(Chosen);
    }
    break;
  }
  }
  std::vector<uint8_t> Out(Data, Data + Lead);
  for (const Hob& Entry : Hobs) {
    Out.insert(Out.end(), Entry.begin(), Entry.end());
  }
  if (Out.size() > MaxSize) {
    return LLVMFuzzerMutate(Data, Size, MaxSize);
  }
  std::memcpy(Data, Out.data(), Out.size());
  return Out.size();
}

} // namespace dxe_fuzz
