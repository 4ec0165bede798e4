// Reading the SMBIOS structures a boot left, for scenario tests: a structure's strings, and an
// entry of an FVI record (type 0xDD) by its name, read from the bytes as the record lays them out
// (entries of 7 bytes from offset 5: name and value string numbers, major, minor, revision, a u16
// build).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/boot/boot_runner.h"

namespace scenario_test {

struct FviVersion {
  uint8_t Major = 0, Minor = 0, Revision = 0;
  uint16_t Build = 0;
  bool operator==(const FviVersion&) const = default;
};

// The strings after a structure's formatted area, in string-number order.
inline std::vector<std::string> StringsOf(const std::vector<uint8_t>& B) {
  std::vector<std::string> Strings;
  for (size_t At = B.size() > 1 ? B[1] : B.size(); At < B.size() && B[At] != 0;) {
    std::string Text(reinterpret_cast<const char*>(&B[At]));
    At += Text.size() + 1;
    Strings.push_back(Text);
  }
  return Strings;
}

inline std::optional<FviVersion> FviEntry(const emu::board::BootResult& Boot,
                                          const std::string& Name) {
  for (const auto& S : Boot.Smbios) {
    const auto& B = S.Bytes;
    if (B.size() < 5 || B[0] != 0xDD || B[1] < 5) {
      continue;
    }
    std::vector<std::string> Strings = StringsOf(B);
    for (size_t Entry = 0; Entry < B[4] && 5 + 7 * Entry + 7 <= B[1]; Entry++) {
      const uint8_t* E = &B[5 + 7 * Entry];
      if (E[0] != 0 && E[0] <= Strings.size() && Strings[E[0] - 1] == Name) {
        return FviVersion{E[2], E[3], E[4], static_cast<uint16_t>(E[5] | (E[6] << 8))};
      }
    }
  }
  return std::nullopt;
}

// The structures of one type, in table order.
inline std::vector<std::vector<uint8_t>> StructuresOfType(const emu::board::BootResult& Boot,
                                                          uint8_t Type) {
  std::vector<std::vector<uint8_t>> Found;
  for (const auto& S : Boot.Smbios) {
    if (!S.Bytes.empty() && S.Bytes[0] == Type) {
      Found.push_back(S.Bytes);
    }
  }
  return Found;
}

} // namespace scenario_test
