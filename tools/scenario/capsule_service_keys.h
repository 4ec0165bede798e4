// The "update-capsule" list of a boot's "left-by-os", read for the disk keys that own that object.
#pragma once

#include "platform/boot/scenario.h"
#include "tools/scenario/scenario_node.h"

namespace dxe_tools {

void ReadOsUpdateCapsules(const ScenarioNode& N, emu::board::BootSpec& Spec);

} // namespace dxe_tools
