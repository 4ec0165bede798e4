// The scenario keys a concern or device model owns: their names and their reader. Every group
// is named once in scenario_keys_registry.cpp; the scenario reader checks each object's keys
// against the groups' names and lets each group read its own.
#pragma once

#include <span>

#include "platform/boot/scenario.h"
#include "tools/scenario/scenario_node.h"

namespace dxe_tools {

struct ScenarioKeys {
  std::span<const char* const> Names;
  // Keys of the whole scenario, at the top level only; null for boot keys.
  void (*ReadScenario)(const ScenarioNode& Top, emu::board::Scenario& Board);
  // Keys of one boot, at the top level (every boot) or in an entry of "boots" (that boot);
  // null for scenario keys. Reads only the keys present, over the values already in Spec.
  void (*ReadBoot)(const ScenarioNode& Object, emu::board::BootSpec& Spec);
};

// Every group, in reading order.
std::span<const ScenarioKeys* const> AllScenarioKeys();

} // namespace dxe_tools
