// Readers of the records a scenario writes into HOBs: SMBIOS structures, FVI lists and telemetry
// entries.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/components/hob_records.h"
#include "tools/scenario/scenario_node.h"

namespace dxe_tools {

// An SMBIOS structure: type 1 or 2 by named fields, any type by raw fields and strings.
emu::board::SmbiosRecordSpec ReadSmbiosRecord(const ScenarioNode& N);
// The data of an FVI record HOB from its list of entries.
std::vector<uint8_t> ReadFviRecord(const ScenarioNode& N);
// One telemetry entry, {"head": hex of at most 40 bytes, "text": ASCII}, as HOBs and adapters
// carry it: the 40-byte head and the NUL-terminated UCS-2 text.
std::vector<uint8_t> ReadTelemetryEntry(const ScenarioNode& N);

} // namespace dxe_tools
