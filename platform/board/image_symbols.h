// Names the functions of a host driver image from its ELF symbol table, so that the report can
// say "PublishPlatformFvi" where the firmware only knows "BoardInitDxe+0x13d0".
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace emu::board {

class ImageSymbols {
public:
  // Reads the function symbols of a shared object; an unreadable or malformed file gives none.
  explicit ImageSymbols(const std::string& Path);

  // The function that holds the offset from the image base, without its parameter list; empty
  // when none is known.
  std::string FunctionAt(uint64_t Offset) const;

private:
  struct Function {
    uint64_t Size;
    std::string Name;
  };
  std::map<uint64_t, Function> mFunctions; // by start offset
};

} // namespace emu::board
