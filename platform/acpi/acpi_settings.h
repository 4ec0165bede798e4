// Settings of the board's ACPI tables and what a boot left in them, kept in the boot's parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu::board {

// The firmware's ACPI: an RSDP of the given revision (0: ACPI 1.0, RSDT only; 2: XSDT only) and,
// when set, an FPDT whose basic boot record holds the OS loader's start-image time.
struct AcpiSettings {
  uint8_t RsdpRevision = 2;
  std::optional<uint64_t> OsLoaderStartImageStartNs;
  // Description tables of the board's own (a real machine's, imported), installed before the
  // drivers load, each as given but for its checksum.
  std::vector<std::vector<uint8_t>> Tables;
};

struct AcpiTableSnapshot {
  std::string Signature;
  std::vector<uint8_t> Bytes; // the whole table as it stood at the end of the boot
  bool ChecksumRight = false;
};

// The root pointer, the root table and every installed table at the end of the boot.
struct AcpiObservation {
  std::vector<uint8_t> Rsdp;
  AcpiTableSnapshot Root;
  std::vector<AcpiTableSnapshot> Tables; // in the root table's order
  uint32_t Installs = 0;
  uint32_t Uninstalls = 0;
};

} // namespace emu::board
