// A bounded reader of ELF64 section headers and the .symtab they point to.
#include "platform/board/image_symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace emu::board {
namespace {

// Loads a whole ELF64 file into memory once, collects its function symbols into a map keyed by
// start offset, and answers lookups from that map alone. The constructor walks the section
// headers, follows each symbol table to its string table and stores the size and readable name of
// each function it accepts. Numeric fields go through Read, which refuses offsets outside the
// file, so a truncated file leaves fewer names or none.
constexpr uint32_t kSectionSymbolTable = 2;
constexpr uint8_t kSymbolFunction = 2;

// Reads a little-endian value at an offset, or fails when it lies outside the file.
bool Read(const std::vector<uint8_t>& File, uint64_t Offset, size_t Width, uint64_t* Value) {
  // Checking Offset first keeps the subtraction from wrapping. In a 100-byte file, a 4-byte read
  // at 98 fails because only 2 bytes remain.
  if (Offset > File.size() || Width > File.size() - Offset) {
    return false;
  }
  *Value = 0;
  for (size_t I = 0; I < Width; ++I) {
    *Value |= uint64_t{File[Offset + I]} << (8 * I);
  }
  return true;
}

std::string Readable(const std::string& Mangled) {
  int Status = 0;
  char* Plain = abi::__cxa_demangle(Mangled.c_str(), nullptr, nullptr, &Status);
  std::string Name = Status == 0 && Plain ? Plain : Mangled;
  // __cxa_demangle allocates its result with malloc, so it is released with free, which accepts
  // null when demangling failed.
  std::free(Plain);
  size_t Paren = Name.find('(');
  return Paren == std::string::npos ? Name : Name.substr(0, Paren);
}

} // namespace

ImageSymbols::ImageSymbols(const std::string& Path) {
  std::ifstream Stream(Path, std::ios::binary);
  std::vector<uint8_t> File((std::istreambuf_iterator<char>(Stream)),
                            std::istreambuf_iterator<char>());
  // 64 bytes is the size of an ELF64 header; the last two bytes compared select 64-bit and
  // little-endian. The literal is split because the hex escape would otherwise take in the E of
  // ELF. A file that cannot be opened reads as empty and stops here.
  if (File.size() < 64 || std::memcmp(File.data(),
                                      "\x7F"
                                      "ELF\x02\x01",
                                      6) != 0) {
    return;
  }
  uint64_t SectionTable = 0, EntrySize = 0, Count = 0;
  if (!Read(File, 0x28, 8, &SectionTable) || !Read(File, 0x3A, 2, &EntrySize) ||
      !Read(File, 0x3C, 2, &Count) || EntrySize < 64) {
    return;
  }
  for (uint64_t Index = 0; Index < Count; ++Index) {
    uint64_t Header = SectionTable + Index * EntrySize;
    uint64_t Type = 0, Offset = 0, Size = 0, Link = 0, SymbolSize = 0;
    // SymbolSize of at least 24 covers the fields read below and keeps the symbol loop advancing;
    // Link must name an existing section.
    if (!Read(File, Header + 4, 4, &Type) || Type != kSectionSymbolTable ||
        !Read(File, Header + 0x18, 8, &Offset) || !Read(File, Header + 0x20, 8, &Size) ||
        !Read(File, Header + 0x28, 4, &Link) || !Read(File, Header + 0x38, 8, &SymbolSize) ||
        SymbolSize < 24 || Link >= Count) {
      continue;
    }
    uint64_t Strings = 0, StringsSize = 0;
    uint64_t StringHeader = SectionTable + Link * EntrySize;
    // The whole string table must lie inside the file, because names are later read through a raw
    // pointer instead of Read.
    if (!Read(File, StringHeader + 0x18, 8, &Strings) ||
        !Read(File, StringHeader + 0x20, 8, &StringsSize) || Strings > File.size() ||
        StringsSize > File.size() - Strings) {
      continue;
    }
    // A partial entry at the end is left out: 100 bytes of 24-byte entries give 4 symbols.
    for (uint64_t At = Offset; At + SymbolSize <= Offset + Size; At += SymbolSize) {
      uint64_t NameOffset = 0, Info = 0, Value = 0, Length = 0;
      if (!Read(File, At, 4, &NameOffset) || !Read(File, At + 4, 1, &Info) ||
          !Read(File, At + 8, 8, &Value) || !Read(File, At + 16, 8, &Length)) {
        break;
      }
      if ((Info & 0xF) != kSymbolFunction || Value == 0 || NameOffset >= StringsSize) {
        continue;
      }
      const char* Start = reinterpret_cast<const char*>(File.data() + Strings + NameOffset);
      size_t Max = StringsSize - NameOffset;
      // A name without a terminator ends at the end of the string table.
      std::string Name(Start, strnlen(Start, Max));
      // When two symbols share a start offset, the later one replaces the earlier.
      mFunctions[Value] = {Length, Readable(Name)};
    }
  }
}

std::string ImageSymbols::FunctionAt(uint64_t Offset) const {
  // upper_bound finds the first function starting after the offset, so the one before it is the
  // only candidate.
  auto It = mFunctions.upper_bound(Offset);
  if (It == mFunctions.begin()) {
    return {};
  }
  --It;
  // A function at 0x1000 of size 0x20 holds 0x101F but not 0x1020. A size of zero counts as one
  // byte, so its exact start still matches.
  if (Offset >= It->first + std::max<uint64_t>(It->second.Size, 1)) {
    return {};
  }
  return It->second.Name;
}

} // namespace emu::board
