// A value of a scenario file with the key path that led to it, and the checked readers every
// scenario key uses: the first problem ends the parse with a message naming the key path.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/firmware_services/efi_time.h"
#include "common/firmware_services/efi_types.h"

namespace dxe_tools {

// The problem that ends a parse: where, and what was expected.
struct ScenarioError {
  std::string Path;
  std::string Problem;
};

struct ScenarioNode {
  const nlohmann::ordered_json& Value;
  std::string Path;

  [[noreturn]] void Fail(const std::string& Problem) const { throw ScenarioError{Path, Problem}; }
  ScenarioNode Key(const std::string& Name) const {
    return {Value.at(Name), Path.empty() ? Name : Path + "." + Name};
  }
  ScenarioNode Item(size_t Index) const {
    return {Value.at(Index), Path + "[" + std::to_string(Index) + "]"};
  }
  bool Has(const std::string& Name) const { return Value.contains(Name); }

  // The value must be an object whose keys are all in Known.
  void Object(std::initializer_list<const char*> Known) const;
  void Object(const std::vector<const char*>& Known) const;
  void Array() const;
  bool Bool() const;
  std::string String() const;
  // An integer as a JSON number or as a "0x..." string, within [Min, Max].
  uint64_t Integer(uint64_t Max = std::numeric_limits<uint64_t>::max(), uint64_t Min = 0) const;
  EFI_GUID Guid() const;
  // A status as its UEFI name ("EFI_DEVICE_ERROR") or as a number.
  EFI_STATUS Status() const;
  // A date and time "2024-03-15 10:20:30" as an EFI_TIME (time zone unspecified); none when the
  // value is not written in that form, a failure when it is but names no valid time.
  std::optional<EFI_TIME> DateTime() const;
  // Bytes as hex digits, spaces between bytes allowed; an array of such strings is joined, so
  // that long data can be written one line per string. At most kMaxDataBytes.
  std::vector<uint8_t> Hex() const;
  // A string that becomes an SMBIOS string or a variable name: printable ASCII.
  std::string Ascii(size_t MaxLength = 255) const;
  // The key's printable ASCII text, or an empty string when the key is absent.
  std::string OptionalAscii(const char* Name) const;

  // One of a fixed set of names, e.g. {{"running", true}, {"stopped", false}}.
  template <class Enum>
  Enum Choice(std::initializer_list<std::pair<const char*, Enum>> Choices) const {
    std::string Text = Value.is_string() ? Value.template get<std::string>() : "";
    std::string List;
    for (const auto& [Name, Result] : Choices) {
      if (Text == Name) {
        return Result;
      }
      List += List.empty() ? "" : ", ";
      List += std::string("\"") + Name + "\"";
    }
    Fail("expected one of " + List);
  }
};

inline constexpr uint64_t kMaxDataBytes = 1 << 20;

std::u16string Widen(const std::string& Text);

} // namespace dxe_tools
