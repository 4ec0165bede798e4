// The EFI System Resource Table as the OS reads it: one entry per firmware class that the
// firmware-management instances describe, built from their GetImageInfo.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/firmware/firmware.h"

namespace emu::board {

// The table's bytes (header and entries) from every installed instance, in handle order; a
// class met again (a second instance of one image type) is listed once.
std::vector<uint8_t> BuildEsrt(Firmware& Core, std::vector<EsrtEntry>* Entries);

// The entries of a table's bytes; false when the bytes are not a whole table.
bool DecodeEsrt(std::span<const uint8_t> Table, std::vector<EsrtEntry>* Entries);

} // namespace emu::board
