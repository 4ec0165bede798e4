// The SMBIOS table in the binary dump format that dmidecode reads with --from-dump: the 64-bit
// entry point at file offset 0, the structure table at file offset 0x20, where the entry point's
// table address points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/firmware_services/layouts/smbios_entry_point.h"
#include "platform/protocols/smbios_protocol.h"

namespace emu {

using ::SMBIOS_TABLE_3_0_ENTRY_POINT;

inline constexpr uint64_t kSmbiosDumpTableOffset = SMBIOS_DUMP_TABLE_OFFSET;

SMBIOS_TABLE_3_0_ENTRY_POINT SmbiosEntryPoint(const SmbiosVersion& Version, uint32_t TableSize,
                                              uint64_t TableAddress);
std::vector<uint8_t> SmbiosDmidecodeDump(std::span<const uint8_t> Table,
                                         const SmbiosVersion& Version);

} // namespace emu
