// A real machine's data into scenario keys: the SMBIOS table of a dmidecode --dump-bin file into
// HOBs (processors and caches as the HOBs the board driver turns into records, every other
// structure as it stands), and the tables of an acpidump text file into the "acpi" key.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dxe_tools {

struct ImportOptions {
  std::set<unsigned> DroppedTypes;     // SMBIOS structure types left out
  std::set<std::string> DroppedTables; // ACPI signatures left out
};

// Appends the HOBs to Hobs; Notes gets a line for what could not be carried over. False with
// *Error for a file that is no dmidecode dump.
bool ImportSmbiosDump(std::span<const uint8_t> File, const ImportOptions& Options,
                      nlohmann::ordered_json* Hobs, std::vector<std::string>* Notes,
                      std::string* Error);

// Fills Acpi ("rsdp-revision", "tables"); false with *Error for text that is no acpidump output.
bool ImportAcpidump(std::string_view Text, const ImportOptions& Options,
                    nlohmann::ordered_json* Acpi, std::vector<std::string>* Notes,
                    std::string* Error);

} // namespace dxe_tools
