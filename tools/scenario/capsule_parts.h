// Reads a capsule described by its parts in a scenario ("fmp" with payloads and drivers) into the
// capsule's bytes, for capsule HOBs and wherever else a scenario carries a capsule.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/components/capsule_builder.h"
#include "tools/scenario/scenario_node.h"

namespace dxe_tools {

// N is the "fmp" object: its payloads, drivers and optional header overrides.
emu::board::FmpCapsuleParts ReadFmpCapsuleParts(const ScenarioNode& N);
// The capsule's bytes from the same object, at most kMaxDataBytes.
std::vector<uint8_t> ReadFmpCapsule(const ScenarioNode& N);

} // namespace dxe_tools
