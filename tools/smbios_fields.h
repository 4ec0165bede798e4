// The bounded reader of one SMBIOS structure's formatted area and strings that the field
// decoders share: fields past the length read as absent, string numbers past the set as missing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dxe_tools {

inline std::string SmbiosHex(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

struct SmbiosFormatted {
  std::span<const uint8_t> Area;
  const std::vector<std::string>& Strings;

  bool Has(size_t Offset, size_t Width) const { return Offset + Width <= Area.size(); }
  uint64_t Get(size_t Offset, size_t Width) const {
    uint64_t Value = 0;
    for (size_t I = 0; I < Width; ++I) {
      Value |= uint64_t{Area[Offset + I]} << (8 * I);
    }
    return Value;
  }
  std::string String(uint8_t Number) const {
    if (Number == 0) {
      return "(none)";
    }
    if (Number > Strings.size()) {
      return "(string " + std::to_string(Number) + " missing)";
    }
    return Strings[Number - 1];
  }
  // Adds [Name, text] for a string-number field, when the area holds it.
  void AddString(nlohmann::ordered_json& Fields, const char* Name, size_t Offset) const {
    if (Has(Offset, 1)) {
      Fields.push_back({Name, String(static_cast<uint8_t>(Get(Offset, 1)))});
    }
  }
  // Adds [Name, hex or decimal text] for an integer field, when the area holds it.
  void AddNumber(nlohmann::ordered_json& Fields, const char* Name, size_t Offset, size_t Width,
                 bool InHex, const char* Unit = "") const {
    if (Has(Offset, Width)) {
      uint64_t Value = Get(Offset, Width);
      Fields.push_back({Name, InHex ? SmbiosHex(Value, static_cast<int>(2 * Width))
                                    : std::to_string(Value) + Unit});
    }
  }
};

// Processor information (type 4) and cache information (type 7), field by field.
void DecodeProcessorInformation(nlohmann::ordered_json& Out, const SmbiosFormatted& F);
void DecodeCacheInformation(nlohmann::ordered_json& Out, const SmbiosFormatted& F);

} // namespace dxe_tools
