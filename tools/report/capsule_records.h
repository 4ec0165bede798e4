// Decodes the capsule result variables (Capsule####, CapsuleLast, CapsuleMax under the
// capsule-report GUID) into JSON for the report and the exports. A record is outside data: every
// field is read only inside the variable's bytes.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/firmware/variable_store.h"

namespace dxe_tools {

// Whether the variable is one of the capsule result variables.
bool IsCapsuleResultVariable(const emu::Variable& V);
// The decoded fields of one such variable; {"malformed": why} when its bytes do not hold them.
nlohmann::ordered_json DecodeCapsuleResultVariable(const emu::Variable& V);

} // namespace dxe_tools
