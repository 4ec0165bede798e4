// Telemetry entries as earlier boot phases and adapters hand them over. The data of a telemetry
// HOB: a 26-byte prefix whose 16-bit field at byte 2 is the total size, then one entry, a 40-byte
// head and its NUL-terminated UCS-2 text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace emu::board {

inline constexpr size_t kTelemetryHobPrefixSize = 26;
inline constexpr size_t kTelemetryEntryHeadSize = 40;

// One telemetry entry: a 40-byte head (Head holds at most 40 bytes, the rest is zero) and its
// NUL-terminated UCS-2 text. Adapters hand entries out in blocks of their own.
inline std::vector<uint8_t> EncodeTelemetryEntry(const std::vector<uint8_t>& Head,
                                                 std::u16string_view Text) {
  std::vector<uint8_t> Entry(kTelemetryEntryHeadSize, 0);
  for (size_t I = 0; I < Head.size() && I < kTelemetryEntryHeadSize; ++I) {
    Entry[I] = Head[I];
  }
  for (char16_t C : Text) {
    Entry.push_back(static_cast<uint8_t>(C & 0xFF));
    Entry.push_back(static_cast<uint8_t>(C >> 8));
  }
  Entry.insert(Entry.end(), {0, 0});
  return Entry;
}

// The HOB data that carries one entry: the prefix with its total size, then the entry.
inline std::vector<uint8_t> TelemetryHobOf(const std::vector<uint8_t>& Entry) {
  std::vector<uint8_t> Data(kTelemetryHobPrefixSize, 0);
  Data.insert(Data.end(), Entry.begin(), Entry.end());
  Data[2] = static_cast<uint8_t>(Data.size());
  Data[3] = static_cast<uint8_t>(Data.size() >> 8);
  return Data;
}

inline std::vector<uint8_t> EncodeTelemetryHob(const std::vector<uint8_t>& Head,
                                               std::u16string_view Text) {
  return TelemetryHobOf(EncodeTelemetryEntry(Head, Text));
}

} // namespace emu::board
