// The bounded reader of instruction bytes: the decoder and the interpreter walk an image's code
// through it, so no instruction is read past the end of its code range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace emu::image_mode {

struct CodeCursor {
  std::span<const uint8_t> Code;
  size_t At = 0;

  bool Next(uint8_t* Byte) {
    if (At >= Code.size()) {
      return false;
    }
    *Byte = Code[At++];
    return true;
  }

  bool Skip(size_t Count) {
    if (Code.size() - At < Count) {
      return false;
    }
    At += Count;
    return true;
  }

  // A little-endian immediate or displacement of Bytes bytes (at most 8).
  bool Immediate(uint8_t Bytes, uint64_t* Value) {
    if (Code.size() - At < Bytes) {
      return false;
    }
    uint64_t V = 0;
    for (uint8_t I = 0; I < Bytes; ++I) {
      V |= static_cast<uint64_t>(Code[At + I]) << (8 * I);
    }
    At += Bytes;
    *Value = V;
    return true;
  }
};

} // namespace emu::image_mode
