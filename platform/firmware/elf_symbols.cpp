// Reads function and object symbols from an ELF64 file, every offset checked against the file.
#include "platform/firmware/elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace emu {
namespace {

// Walks the section headers of an ELF64 image in memory, copies function and object symbols out of
// its symbol tables, and answers lookups by offset or by name. Read goes through ReadAt, which
// copies a structure only if it fits wholly inside the file and compares by subtraction so that a
// huge offset cannot wrap round the check. The names pass through Demangle, and the final sort by
// offset is what the binary search in At relies on; OffsetOf scans linearly.
template <typename T>
bool ReadAt(std::span<const uint8_t> File, uint64_t Offset, T& Out) {
  if (Offset > File.size() || File.size() - Offset < sizeof(T)) {
    return false;
  }
  std::memcpy(&Out, File.data() + Offset, sizeof(T));
  return true;
}

// A name that does not demangle, such as a plain C one, is kept as it is. The demangler's buffer
// comes from malloc, so it is copied into Text and then freed; ns::Run(int) ends up as ns::Run.
std::string Demangle(const char* Name) {
  int Status = 0;
  char* Plain = abi::__cxa_demangle(Name, nullptr, nullptr, &Status);
  std::string Text = Status == 0 && Plain != nullptr ? Plain : Name;
  std::free(Plain);
  const size_t Paren = Text.find('(');
  return Paren == std::string::npos ? Text : Text.substr(0, Paren);
}

} // namespace

ElfSymbols ElfSymbols::Read(std::span<const uint8_t> File) {
  ElfSymbols Table;
  Elf64_Ehdr Header{};
  if (!ReadAt(File, 0, Header) || std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 ||
      Header.e_ident[EI_CLASS] != ELFCLASS64 || Header.e_shentsize != sizeof(Elf64_Shdr)) {
    return Table;
  }
  for (uint16_t Index = 0; Index < Header.e_shnum; ++Index) {
    Elf64_Shdr Section{};
    if (!ReadAt(File, Header.e_shoff + uint64_t{Index} * sizeof(Elf64_Shdr), Section)) {
      return Table;
    }
    if (Section.sh_type != SHT_SYMTAB || Section.sh_entsize != sizeof(Elf64_Sym)) {
      continue;
    }
    Elf64_Shdr Strings{};
    if (!ReadAt(File, Header.e_shoff + uint64_t{Section.sh_link} * sizeof(Elf64_Shdr), Strings) ||
        Strings.sh_offset > File.size() || File.size() - Strings.sh_offset < Strings.sh_size) {
      return Table;
    }
    const auto* StringBase = reinterpret_cast<const char*>(File.data() + Strings.sh_offset);
    for (uint64_t Entry = 0; Entry < Section.sh_size / sizeof(Elf64_Sym); ++Entry) {
      Elf64_Sym Symbol{};
      if (!ReadAt(File, Section.sh_offset + Entry * sizeof(Elf64_Sym), Symbol)) {
        break;
      }
      const unsigned Type = ELF64_ST_TYPE(Symbol.st_info);
      // An undefined symbol, such as an import, has value 0 and no place in this image, so it must
      // not enter the table.
      if ((Type != STT_FUNC && Type != STT_OBJECT) || Symbol.st_value == 0 ||
          Symbol.st_name >= Strings.sh_size) {
        continue;
      }
      const char* Name = StringBase + Symbol.st_name;
      // The name has to end inside the string table, or Demangle would read beyond it.
      if (std::memchr(Name, 0, Strings.sh_size - Symbol.st_name) == nullptr) {
        continue;
      }
      Table.mSymbols.push_back({Symbol.st_value, Symbol.st_size, Demangle(Name)});
    }
  }
  std::sort(Table.mSymbols.begin(), Table.mSymbols.end(),
            [](const ElfSymbol& A, const ElfSymbol& B) { return A.Offset < B.Offset; });
  return Table;
}

ElfSymbols ElfSymbols::FromList(std::vector<ElfSymbol> Symbols) {
  ElfSymbols Table;
  Table.mSymbols = std::move(Symbols);
  std::sort(Table.mSymbols.begin(), Table.mSymbols.end(),
            [](const ElfSymbol& A, const ElfSymbol& B) { return A.Offset < B.Offset; });
  return Table;
}

// Steps back from the first symbol that starts after Offset. With a symbol at 0x100 of size 0x20,
// offset 0x11F finds it and 0x120 gives null; a symbol of size 0 still covers its own first byte.
const ElfSymbol* ElfSymbols::At(uint64_t Offset) const {
  auto Found =
      std::upper_bound(mSymbols.begin(), mSymbols.end(), Offset,
                       [](uint64_t Value, const ElfSymbol& S) { return Value < S.Offset; });
  if (Found == mSymbols.begin()) {
    return nullptr;
  }
  --Found;
  return Offset < Found->Offset + std::max<uint64_t>(Found->Size, 1) ? &*Found : nullptr;
}

std::optional<uint64_t> ElfSymbols::OffsetOf(std::string_view Name) const {
  for (const auto& Symbol : mSymbols) {
    if (Symbol.Name == Name) {
      return Symbol.Offset;
    }
  }
  return std::nullopt;
}

} // namespace emu
