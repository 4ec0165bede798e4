// For the image check: reads one instruction a line as hex bytes (the instruction and what
// follows it) and says how image mode runs it: "trapped <mnemonic>" (it faults and the handler
// runs it), "watched <mnemonic>" (a breakpoint site of the hardware layer) or "unhandled".
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image_mode/instruction.h"

int main() {
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream Words(Line);
    std::vector<uint8_t> Bytes;
    std::string Word;
    while (Words >> Word) {
      Bytes.push_back(static_cast<uint8_t>(std::stoul(Word, nullptr, 16)));
    }
    const auto Decoded = emu::image_mode::Decode(Bytes);
    if (!Decoded) {
      std::cout << "unhandled\n";
      continue;
    }
    const bool Quiet = Decoded->What == emu::image_mode::Operation::PushFlags ||
                       Decoded->What == emu::image_mode::Operation::Pause;
    if (Quiet && !emu::image_mode::IsWatchedSite(Bytes)) {
      std::cout << "unhandled\n"; // does not fault, and no breakpoint watches it there
      continue;
    }
    std::cout << (Quiet ? "watched " : "trapped ") << emu::image_mode::Mnemonic(Decoded->What)
              << "\n";
  }
  return 0;
}
