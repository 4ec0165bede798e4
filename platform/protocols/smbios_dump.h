// The SMBIOS table in the binary dump format that dmidecode reads with --from-dump: the 64-bit
// entry point at file offset 0, the structure table at file offset 0x20, where the entry point's
// table address points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/protocols/smbios_protocol.h"

namespace emu {

#pragma pack(push, 1)
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  uint8_t AnchorString[5];             // "_SM3_"
  uint8_t EntryPointStructureChecksum; // all bytes of the entry point sum to 0
  uint8_t EntryPointLength;            // 0x18
  uint8_t MajorVersion;
  uint8_t MinorVersion;
  uint8_t DocRev;
  uint8_t EntryPointRevision; // 1: the 3.0 layout
  uint8_t Reserved;
  uint32_t TableMaximumSize;
  uint64_t TableAddress;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18);
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 16);

inline constexpr uint64_t kSmbiosDumpTableOffset = 0x20;

SMBIOS_TABLE_3_0_ENTRY_POINT SmbiosEntryPoint(const SmbiosVersion& Version, uint32_t TableSize,
                                              uint64_t TableAddress);
std::vector<uint8_t> SmbiosDmidecodeDump(std::span<const uint8_t> Table,
                                         const SmbiosVersion& Version);

} // namespace emu
