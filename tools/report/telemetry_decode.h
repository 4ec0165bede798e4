// Decoders of the telemetry byte layouts for the report: the PTDT table's records and CPER
// hardware error records (header, each section descriptor and its section). Every read is
// bounded by the bytes given; what does not fit is reported as a problem, never read.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace dxe_tools {

// The records of a PTDT table (header included in Table): entries with their head and text,
// information records with their device text, adapter data and, for the first information
// type, the boot-time fields.
nlohmann::ordered_json DecodePtdtRecords(const std::vector<uint8_t>& Table);

// One CPER record as stored in a HwErrRec#### variable.
nlohmann::ordered_json DecodeCper(const std::vector<uint8_t>& Record);

} // namespace dxe_tools
