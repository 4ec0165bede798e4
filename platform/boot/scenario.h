// A scenario: the board the drivers boot on, one description per boot, plus the variables the
// non-volatile store holds before the first boot. Scenario files and the built-in reference board
// both end up as this tree. Each concern of a boot's description has its own header; device
// models with settings of their own keep them in Parts.
#pragma once

#include <string>
#include <vector>

#include "platform/boot/handoff_settings.h"
#include "platform/boot/part_store.h"
#include "platform/boot/platform_settings.h"
#include "platform/boot/run_settings.h"
#include "platform/firmware/variable_store.h"

namespace emu::board {

struct BootSpec : HandoffSettings, PlatformSettings, RunSettings {
  PartStore Parts;
};

struct Scenario {
  std::string Name;
  std::vector<Variable> Variables; // in the non-volatile store before the first boot
  std::vector<BootSpec> Boots;     // one per boot, in order; never empty
};

// The built-in reference board.
Scenario ReferenceBoard();

} // namespace emu::board
