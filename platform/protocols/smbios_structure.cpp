// SMBIOS structure measurement and string access, bounded by the bytes given.
#include "platform/protocols/smbios_structure.h"

#include "common/firmware_services/protocols/smbios.h"

namespace emu {

// Measures one SMBIOS structure, splits its string set into strings, and rebuilds it with one
// string changed. SmbiosStructureSize guards the other two: SmbiosStrings returns an empty list
// when no size is found, and SmbiosReplaceString then has no number it can accept. That is why
// both may use the length byte without checking it again.
std::optional<size_t> SmbiosStructureSize(std::span<const uint8_t> Bytes) {
  if (Bytes.size() < sizeof(EFI_SMBIOS_TABLE_HEADER)) {
    return std::nullopt;
  }
  size_t Length = Bytes[1];
  if (Length < sizeof(EFI_SMBIOS_TABLE_HEADER)) {
    return std::nullopt;
  }
  // The set ends at the first pair of NULs; an empty set is that pair alone.
  for (size_t Index = Length; Index + 1 < Bytes.size(); ++Index) {
    if (Bytes[Index] == 0 && Bytes[Index + 1] == 0) {
      // With a length of 4 and the bytes 'A', 0, 0 after it, the pair starts at index 5 and the
      // size is 7.
      return Index + 2;
    }
  }
  return std::nullopt;
}

std::vector<std::string> SmbiosStrings(std::span<const uint8_t> Structure) {
  std::vector<std::string> Strings;
  auto Size = SmbiosStructureSize(Structure);
  // Without this test the pair of an empty set would be read as one empty string.
  if (!Size || Structure[Structure[1]] == 0) {
    return Strings;
  }
  std::string Current;
  // The last byte is the set's closing NUL and is left out, as it ends no string.
  for (size_t Index = Structure[1]; Index + 1 < *Size; ++Index) {
    if (Structure[Index] == 0) {
      Strings.push_back(std::move(Current));
      // A moved-from string has no specified content, so it is emptied before reuse.
      Current.clear();
    } else {
      Current.push_back(static_cast<char>(Structure[Index]));
    }
  }
  return Strings;
}

std::optional<std::vector<uint8_t>> SmbiosReplaceString(std::span<const uint8_t> Structure,
                                                        size_t Number, const std::string& Text) {
  std::vector<std::string> Strings = SmbiosStrings(Structure);
  if (Number == 0 || Number > Strings.size()) {
    return std::nullopt;
  }
  Strings[Number - 1] = Text;
  std::vector<uint8_t> Result(Structure.begin(), Structure.begin() + Structure[1]);
  for (const auto& String : Strings) {
    Result.insert(Result.end(), String.begin(), String.end());
    Result.push_back(0);
  }
  Result.push_back(0);
  return Result;
}

} // namespace emu
