// Names the SMBIOS standard gives the enumerated and bit fields of the structures the drivers
// write (processor and cache information): looked up by value, null for a value without one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dxe_tools {

struct SmbiosName {
  uint64_t Value;
  const char* Name;
};

inline const char* SmbiosNameOf(std::span<const SmbiosName> Table, uint64_t Value) {
  for (const SmbiosName& Entry : Table) {
    if (Entry.Value == Value) {
      return Entry.Name;
    }
  }
  return nullptr;
}

// The names of the set bits, in bit order, joined by ", "; Table's values are bit numbers.
inline std::string SmbiosBitNames(std::span<const SmbiosName> Table, uint64_t Bits) {
  std::string Text;
  for (const SmbiosName& Entry : Table) {
    if ((Bits >> Entry.Value) & 1) {
      Text += (Text.empty() ? "" : ", ") + std::string(Entry.Name);
    }
  }
  return Text;
}

// Processor Family and Processor Family 2 (type 4, offsets 6 and 40).
const char* SmbiosProcessorFamily(uint64_t Value);
// Processor Upgrade (type 4, offset 25).
const char* SmbiosProcessorUpgrade(uint64_t Value);

} // namespace dxe_tools
