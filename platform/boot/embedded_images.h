// Driver image files a scenario embeds (in capsules), by name, so that the firmware can name the
// images it loads from those bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace emu::board {

struct EmbeddedImageFiles {
  // (name without extension, the file's bytes), in the order the scenario read them.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Files;
};

} // namespace emu::board
