// How one boot is run: which drivers load and the faults injected into firmware calls.
#pragma once

#include <vector>

#include "platform/firmware/faults.h"

namespace emu::board {

struct RunSettings {
  std::vector<FaultRule> Faults;
  bool LoadBoardDriver = true;
  bool LoadCapsuleDriver = true;
};

} // namespace emu::board
