// Decodes SMBIOS structures field by field for the report: FVI (type 221), system information
// (type 1), baseboard (type 2), processor (type 4) and cache (type 7) information; any other type
// as its formatted area in hex and its strings.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace dxe_tools {

inline constexpr uint8_t kSmbiosTypeFvi = 0xDD;

// {"handle", "type", "name", "length", "fields": [[name, value]...], "entries" (FVI),
//  "strings": [...], "formatted-area" (hex, for types without a decoder)}. Bytes is one
// structure; a malformed one decodes as far as its bytes go and says so in "problem".
nlohmann::ordered_json DecodeSmbiosStructure(std::span<const uint8_t> Bytes);

// Bytes as upper-case hex pairs separated by spaces ("01 0A FF"), as the report shows raw areas.
std::string HexBytes(std::span<const uint8_t> Bytes);

} // namespace dxe_tools
