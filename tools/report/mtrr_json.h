// The JSON of processors' MTRR snapshots, shared by the report section and the mtrr.json export.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/cpu/processor_board.h"

namespace dxe_tools {

// {"processor", "after", "mtrrs": {"0x2FF": "0x...", ...}, "memory-map": [{base, length, type}]}
nlohmann::ordered_json MtrrSnapshotJson(const emu::board::MtrrSnapshot& Snapshot);

} // namespace dxe_tools
