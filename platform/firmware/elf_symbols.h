// The symbol table of a host driver image (its ELF .symtab), so that the trace can name notify
// functions and tests can find a driver's globals. Malformed files give an empty table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct ElfSymbol {
  uint64_t Offset = 0; // from the image's load base
  uint64_t Size = 0;
  std::string Name; // demangled, without its parameter list
};

class ElfSymbols {
public:
  static ElfSymbols Read(std::span<const uint8_t> File);
  // A table from symbols found another way (a PE32+ image's link map).
  static ElfSymbols FromList(std::vector<ElfSymbol> Symbols);

  // The function or object holding the offset, if any.
  const ElfSymbol* At(uint64_t Offset) const;
  std::optional<uint64_t> OffsetOf(std::string_view Name) const;

private:
  std::vector<ElfSymbol> mSymbols; // sorted by offset
};

} // namespace emu
