// Fuzzer input as a HOB list, in a heap buffer of exactly its size so that AddressSanitizer sees
// any read past it. The first input byte shapes the list, the rest are its records:
//   bit 0     a hand-off HOB opens the list
//   bits 1-2  its end-of-list address: 0 the list's last 8 bytes, 1 an offset inside the list
//             taken from the next two input bytes, 2 zero, 3 far past the list
//   bit 3     an end-of-list HOB closes the list
//   bits 4-7  shared with the target (e.g. pool failures)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/firmware_services/efi_hob.h"

namespace fuzz {

// The bytes before the records: the shape byte, and the two end-of-list bytes when it asks for
// them.
inline size_t ShapeBytes(const uint8_t* Data, size_t Size) {
  const bool PickedEnd = (Data[0] & 1) != 0 && ((Data[0] >> 1) & 3) == 1 && Size >= 3;
  return PickedEnd ? 3 : 1;
}

class HobListInput {
public:
  HobListInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) {
      return;
    }
    Flags = Data[0];
    const bool Handoff = (Flags & 1) != 0;
    const unsigned EndMode = (Flags >> 1) & 3;
    const bool End = (Flags & 8) != 0;
    uint16_t Pick = 0;
    const size_t Skip = ShapeBytes(Data, Size);
    if (Skip == 3) {
      std::memcpy(&Pick, Data + 1, 2);
    }
    const size_t HandoffSize = Handoff ? sizeof(EFI_HOB_HANDOFF_INFO_TABLE) : 0;
    const size_t EndSize = End ? sizeof(EFI_HOB_GENERIC_HEADER) : 0;
    mSize = HandoffSize + (Size - Skip) + EndSize;
    if (mSize == 0) {
      return; // no list at all
    }
    mBytes.reset(new uint8_t[mSize]);
    std::memcpy(mBytes.get() + HandoffSize, Data + Skip, Size - Skip);
    if (End) {
      const EFI_HOB_GENERIC_HEADER Last = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
      std::memcpy(mBytes.get() + mSize - EndSize, &Last, sizeof Last);
    }
    if (Handoff) {
      EFI_HOB_HANDOFF_INFO_TABLE Table{};
      Table.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0};
      const uint64_t Start = reinterpret_cast<uintptr_t>(mBytes.get());
      const uint64_t Last = mSize >= HandoffSize + 8 ? mSize - 8 : 0;
      const uint64_t Inside =
          Last > HandoffSize ? HandoffSize + Pick % (Last - HandoffSize + 1) : HandoffSize;
      const uint64_t Ends[] = {Start + Last, Start + Inside, 0, Start + mSize + 0x20000000};
      Table.EfiEndOfHobList = Ends[EndMode];
      std::memcpy(mBytes.get(), &Table, sizeof Table);
      // With the end address inside the list, the walk's bound lies inside the buffer.
      mBounded = EndMode <= 1 && Table.EfiEndOfHobList >= Start + HandoffSize &&
                 Table.EfiEndOfHobList + 8 <= Start + mSize;
    }
    FollowRecords();
  }

  uint8_t Flags = 0;
  uint8_t* List() const { return mBytes.get(); }
  size_t Size() const { return mSize; }
  bool Contains(const void* Pointer, size_t Length) const {
    const uint8_t* P = static_cast<const uint8_t*>(Pointer);
    return P >= mBytes.get() && P <= mBytes.get() + mSize &&
           Length <= static_cast<size_t>(mBytes.get() + mSize - P);
  }

  // Whether a walk can stay inside the buffer. Without a bound inside it, only the records
  // themselves can stop a walk: a list whose records run off its end before an end-of-list
  // record or a short record could not be walked by any code, so it is not a useful input.
  bool Walkable() const { return mBytes == nullptr || mBounded || mChainEnds; }

  // Bytes from Pointer to the end of the record it lies in, following the records' lengths
  // from the list start as any walk does; 0 when it lies in none.
  size_t ToRecordEnd(const void* Pointer) const {
    const uint8_t* P = static_cast<const uint8_t*>(Pointer);
    for (const auto& [Offset, Length] : mRecords) {
      if (P >= mBytes.get() + Offset && P < mBytes.get() + Offset + Length) {
        return static_cast<size_t>(mBytes.get() + Offset + Length - P);
      }
    }
    return 0;
  }

private:
  void FollowRecords() {
    for (size_t Offset = 0; Offset + 4 <= mSize;) {
      uint16_t Type;
      uint16_t Length;
      std::memcpy(&Type, mBytes.get() + Offset, 2);
      std::memcpy(&Length, mBytes.get() + Offset + 2, 2);
      if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST || Length < sizeof(EFI_HOB_GENERIC_HEADER)) {
        mChainEnds = true;
        return;
      }
      if (Length > mSize - Offset) {
        return;
      }
      mRecords.emplace_back(Offset, Length);
      Offset += Length;
    }
  }

  std::unique_ptr<uint8_t[]> mBytes;
  size_t mSize = 0;
  bool mBounded = false;
  bool mChainEnds = false; // the records reach an end-of-list or short record inside the buffer
  std::vector<std::pair<size_t, size_t>> mRecords; // offset and length of each whole record
};

} // namespace fuzz
