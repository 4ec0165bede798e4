// One variable of a scenario ({"name", "guid", "attributes", "data" or "size"}), for every key
// that carries variables.
#pragma once

#include "platform/firmware/variable_store.h"
#include "tools/scenario/scenario_node.h"

namespace dxe_tools {

emu::Variable ReadVariable(const ScenarioNode& N);

} // namespace dxe_tools
