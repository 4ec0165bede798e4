// The data of a telemetry HOB: a 26-byte prefix whose 16-bit field at byte 2 is the total size,
// then one entry, a 40-byte head and its NUL-terminated UCS-2 text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace emu::board {

inline constexpr size_t kTelemetryHobPrefixSize = 26;
inline constexpr size_t kTelemetryEntryHeadSize = 40;

// Head holds at most 40 bytes; the rest of the head is zero.
inline std::vector<uint8_t> EncodeTelemetryHob(const std::vector<uint8_t>& Head,
                                               std::u16string_view Text) {
  std::vector<uint8_t> Data(kTelemetryHobPrefixSize + kTelemetryEntryHeadSize, 0);
  for (size_t I = 0; I < Head.size() && I < kTelemetryEntryHeadSize; ++I) {
    Data[kTelemetryHobPrefixSize + I] = Head[I];
  }
  for (char16_t C : Text) {
    Data.push_back(static_cast<uint8_t>(C & 0xFF));
    Data.push_back(static_cast<uint8_t>(C >> 8));
  }
  Data.insert(Data.end(), {0, 0});
  Data[2] = static_cast<uint8_t>(Data.size());
  Data[3] = static_cast<uint8_t>(Data.size() >> 8);
  return Data;
}

} // namespace emu::board
