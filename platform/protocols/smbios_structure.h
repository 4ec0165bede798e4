// Measuring and reading one SMBIOS structure: a formatted area whose length is in its header,
// then a string set of NUL-terminated strings closed by one more NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emu {

// The whole structure's size, string set included, when it is well formed and ends within Bytes.
std::optional<size_t> SmbiosStructureSize(std::span<const uint8_t> Bytes);

// The strings of a well-formed structure, in string-number order (number 1 first).
std::vector<std::string> SmbiosStrings(std::span<const uint8_t> Structure);

// The structure with string Number (from 1) replaced; none when there is no such string.
std::optional<std::vector<uint8_t>> SmbiosReplaceString(std::span<const uint8_t> Structure,
                                                        size_t Number, const std::string& Text);

} // namespace emu
