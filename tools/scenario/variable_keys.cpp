// Scenario key "variables": what the non-volatile store holds before the first boot.
#include <utility>

#include "common/firmware_services/efi_runtime_services.h"
#include "tools/scenario/scenario_keys.h"
#include "tools/scenario/variable_keys.h"

namespace dxe_tools {
namespace {

// Builds the variables that a scenario's store starts with. ReadVariableKeys walks the "variables"
// array and appends one variable per element, in file order. ReadVariable checks and converts a
// single object and is visible outside this file, so other keys that carry variables can share it;
// ReadAttributes accepts the attributes as a number or as a list of short names.
uint32_t ReadAttributes(const ScenarioNode& N) {
  if (!N.Value.is_array()) {
    // A number is taken as the raw attribute bits, including bits that have no short name below.
    return static_cast<uint32_t>(N.Integer(0xFFFFFFFF));
  }
  static constexpr std::pair<const char*, uint32_t> kNames[] = {
      {"NV", EFI_VARIABLE_NON_VOLATILE},
      {"BS", EFI_VARIABLE_BOOTSERVICE_ACCESS},
      {"RT", EFI_VARIABLE_RUNTIME_ACCESS},
      {"HR", EFI_VARIABLE_HARDWARE_ERROR_RECORD},
      {"AT", EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS},
  };
  uint32_t Attributes = 0;
  for (size_t I = 0; I < N.Value.size(); ++I) {
    ScenarioNode Item = N.Item(I);
    std::string Name = Item.Value.is_string() ? Item.Value.get<std::string>() : "";
    bool Found = false;
    for (const auto& [Text, Bit] : kNames) {
      if (Name == Text) {
        // Bits are combined with OR, so a repeated name changes nothing: ["NV", "BS"] gives 1 | 2
        // = 3. An empty array gives 0, which differs from leaving the key out.
        Attributes |= Bit;
        Found = true;
      }
    }
    if (!Found) {
      Item.Fail("expected one of \"NV\", \"BS\", \"RT\", \"HR\", \"AT\"");
    }
  }
  return Attributes;
}

} // namespace

emu::Variable ReadVariable(const ScenarioNode& N) {
  N.Object({"name", "guid", "attributes", "data", "size", "fill"});
  for (const char* Required : {"name", "guid"}) {
    if (!N.Has(Required)) {
      N.Fail(std::string("missing key \"") + Required + "\"");
    }
  }
  emu::Variable V;
  V.Name = Widen(N.Key("name").Ascii(512));
  if (V.Name.empty()) {
    N.Key("name").Fail("expected a non-empty name");
  }
  V.Guid = N.Key("guid").Guid();
  V.Attributes = N.Has("attributes") ? ReadAttributes(N.Key("attributes"))
                                     : EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS;
  // "fill" conflicts with "data" even when "size" is absent. "fill" on its own passes here but
  // ends in the missing key failure below.
  if (N.Has("data") && (N.Has("size") || N.Has("fill"))) {
    N.Fail("expected either \"data\" or \"size\" (with \"fill\"), not both");
  }
  if (N.Has("data")) {
    V.Data = N.Key("data").Hex();
  } else if (N.Has("size")) {
    uint8_t Fill = N.Has("fill") ? static_cast<uint8_t>(N.Key("fill").Integer(255)) : 0;
    // Size 4 with fill 255 gives four bytes of 0xFF. The size has the same limit as data written
    // in hex.
    V.Data.assign(N.Key("size").Integer(kMaxDataBytes), Fill);
  } else {
    N.Fail("missing key \"data\" (or \"size\")");
  }
  return V;
}

namespace {

void ReadVariableKeys(const ScenarioNode& Top, emu::board::Scenario& Board) {
  if (Top.Has("variables")) {
    ScenarioNode Vars = Top.Key("variables");
    Vars.Array();
    for (size_t I = 0; I < Vars.Value.size(); ++I) {
      Board.Variables.push_back(ReadVariable(Vars.Item(I)));
    }
  }
}

constexpr const char* kNames[] = {"variables"};

} // namespace

extern const ScenarioKeys kVariableKeys = {kNames, ReadVariableKeys, nullptr};

} // namespace dxe_tools
