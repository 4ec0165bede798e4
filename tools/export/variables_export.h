// The variables of a boot as JSON: name, GUID, attribute bits and data in hex.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/firmware/variable_store.h"

namespace dxe_tools {

nlohmann::ordered_json VariablesJson(const std::vector<emu::Variable>& Variables);

} // namespace dxe_tools
