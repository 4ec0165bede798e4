// The 64-bit SMBIOS entry point and the dmidecode binary dump.
#include "platform/protocols/smbios_dump.h"

#include <cstring>

namespace emu {

// Builds a 64-bit SMBIOS entry point and puts it in front of a structure table as one flat image.
// The dump passes its own table offset as the table address, so a reader finds the table by file
// position, and the gap between the two parts stays zero.
SMBIOS_TABLE_3_0_ENTRY_POINT SmbiosEntryPoint(const SmbiosVersion& Version, uint32_t TableSize,
                                              uint64_t TableAddress) {
  SMBIOS_TABLE_3_0_ENTRY_POINT Entry{};
  std::memcpy(Entry.AnchorString, "_SM3_", sizeof Entry.AnchorString);
  Entry.EntryPointLength = sizeof Entry;
  Entry.MajorVersion = Version.Major;
  Entry.MinorVersion = Version.Minor;
  Entry.DocRev = Version.DocRevision;
  Entry.EntryPointRevision = SMBIOS_3_0_ENTRY_POINT_REVISION;
  Entry.TableMaximumSize = TableSize;
  Entry.TableAddress = TableAddress;
  // Summed while the checksum field is still zero; the negated sum makes all bytes add up to 0
  // modulo 256. A sum of 0x5A gives 0xA6.
  uint8_t Sum = 0;
  for (uint8_t Byte : std::span(reinterpret_cast<const uint8_t*>(&Entry), sizeof Entry)) {
    Sum += Byte;
  }
  Entry.EntryPointStructureChecksum = static_cast<uint8_t>(-Sum);
  return Entry;
}

std::vector<uint8_t> SmbiosDmidecodeDump(std::span<const uint8_t> Table,
                                         const SmbiosVersion& Version) {
  std::vector<uint8_t> Dump(kSmbiosDumpTableOffset + Table.size(), 0);
  auto Entry =
      SmbiosEntryPoint(Version, static_cast<uint32_t>(Table.size()), kSmbiosDumpTableOffset);
  std::memcpy(Dump.data(), &Entry, sizeof Entry);
  std::memcpy(Dump.data() + kSmbiosDumpTableOffset, Table.data(), Table.size());
  return Dump;
}

} // namespace emu
