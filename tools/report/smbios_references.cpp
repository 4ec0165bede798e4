// Checks the fields of SMBIOS structures that name other structures' handles.
#include "tools/report/smbios_references.h"

#include <cstdint>
#include <map>

#include "tools/report/report_format.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

struct HandleField {
  uint8_t Type;       // the structure that holds the field
  uint8_t Offset;     // of the field's two bytes in the formatted area
  const char* Name;   // as the structure's decoding names the field
  uint8_t TargetType; // the type the named structure must have
};

// The processor information's cache handles name cache information structures (type 7).
constexpr HandleField kHandleFields[] = {
    {4, 0x1A, "L1 Cache Handle", 7},
    {4, 0x1C, "L2 Cache Handle", 7},
    {4, 0x1E, "L3 Cache Handle", 7},
};

constexpr uint16_t kNoHandle = 0xFFFF;

} // namespace

std::vector<Json> DanglingHandleReferences(const std::vector<emu::board::SmbiosStructure>& Table) {
  std::map<uint16_t, uint8_t> TypeOf; // handle -> type, from each structure's own header
  for (const auto& S : Table) {
    if (S.Bytes.size() >= 4) {
      TypeOf[static_cast<uint16_t>(S.Bytes[2] | S.Bytes[3] << 8)] = S.Bytes[0];
    }
  }
  std::vector<Json> Lists;
  for (const auto& S : Table) {
    Json Problems = Json::array();
    // A field counts only where the structure's own length and its bytes both hold it.
    size_t Length = S.Bytes.size() >= 2 ? std::min<size_t>(S.Bytes[1], S.Bytes.size()) : 0;
    for (const HandleField& Field : kHandleFields) {
      if (S.Bytes.empty() || S.Bytes[0] != Field.Type || Field.Offset + 2u > Length) {
        continue;
      }
      uint16_t Handle =
          static_cast<uint16_t>(S.Bytes[Field.Offset] | S.Bytes[Field.Offset + 1] << 8);
      if (Handle == kNoHandle) {
        continue;
      }
      auto Found = TypeOf.find(Handle);
      if (Found == TypeOf.end()) {
        Problems.push_back({{"field", Field.Name},
                            {"handle", Hex(Handle, 4)},
                            {"problem", "no structure has this handle"}});
      } else if (Found->second != Field.TargetType) {
        Problems.push_back(
            {{"field", Field.Name},
             {"handle", Hex(Handle, 4)},
             {"problem", "a type " + std::to_string(Found->second) + " structure, not type " +
                             std::to_string(Field.TargetType)}});
      }
    }
    Lists.push_back(std::move(Problems));
  }
  return Lists;
}

} // namespace dxe_tools
