// Compares two JSON documents key by key: lists of records are matched by what names a record
// (a boot number, a name and GUID, ...) rather than by position where they have one; SMBIOS
// structures by their type and content, since handles shift when a structure comes or goes.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dxe_diff {

struct Difference {
  std::string Path; // e.g. boots[1].smbios[0x0000].fields[Manufacturer]
  bool InA = true;  // false: only B has this value
  bool InB = true;  // false: only A has this value
  nlohmann::ordered_json A;
  nlohmann::ordered_json B;
};

// Figures the host measures rather than effects of the drivers (the deepest stack use includes the
// emulated firmware's own frames, whose depth varies with the host's allocator): never compared.
bool HostMeasurement(const std::string& Key);

// Two boots of one run that did the same: equal but for their numbers and what the host measured.
// The text report and the page fold such boots into one line.
bool SameBoot(const nlohmann::ordered_json& A, const nlohmann::ordered_json& B);

// Object keys left out of the comparison, on top of the host's measurements: a key's name or a
// shell pattern of names ("*-ns" for every virtual time), wherever the key stands.
struct CompareOptions {
  std::vector<std::string> Ignored;
};

// A difference between a boot on the driver shared objects and the same boot on the shipped
// images that only says which build ran: where the host placed memory (a host address), and how
// the images themselves are described (format, size, linked base).
bool OnlyTheBuildDiffers(const Difference& D);

std::vector<Difference> CompareJson(const nlohmann::ordered_json& A,
                                    const nlohmann::ordered_json& B, const std::string& Path = "",
                                    const CompareOptions& Options = {});

// One line for a value: short values as JSON, long strings by where they start to differ.
std::string DifferenceText(const Difference& D);
nlohmann::ordered_json DifferenceJson(const Difference& D);

} // namespace dxe_diff
