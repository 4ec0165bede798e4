// Handle references between SMBIOS structures: a field that names a handle no structure in the
// table has, or a structure of the wrong type, points a reader of the table nowhere.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"

namespace dxe_tools {

// One list per structure, in table order: {"field", "handle", "problem"} for each reference that
// names no structure of the type it must have (0xFFFF, "none", is never one).
std::vector<nlohmann::ordered_json>
DanglingHandleReferences(const std::vector<emu::board::SmbiosStructure>& Table);

} // namespace dxe_tools
