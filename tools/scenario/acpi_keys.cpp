// Boot key of the board's ACPI: "acpi" with the RSDP's revision, the FPDT's loader time and the
// board's own description tables.
#include <string>

#include "platform/acpi/acpi_settings.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

// The root has room for 32 tables; the FPDT and the board driver's telemetry table take two.
constexpr size_t kMaxTables = 30;

// A description table: its Length is its size; the tables the platform builds itself, and the
// FPDT, whose boot-table pointer would name memory of another machine, are refused.
std::vector<uint8_t> ReadTable(const ScenarioNode& N) {
  std::vector<uint8_t> Table = N.Hex();
  if (Table.size() < 36 || Table.size() > 64 * 1024) {
    N.Fail("expected a description table of 36 bytes to 64 KiB");
  }
  const uint32_t Length = Table[4] | Table[5] << 8 | Table[6] << 16 | uint32_t{Table[7]} << 24;
  if (Length != Table.size()) {
    N.Fail("the table's Length (" + std::to_string(Length) + ") is not its size (" +
           std::to_string(Table.size()) + ")");
  }
  const std::string Signature(Table.begin(), Table.begin() + 4);
  for (const char* Refused : {"RSD ", "RSDT", "XSDT", "FPDT", "FACS"}) {
    if (Signature == Refused) {
      N.Fail("the platform makes no " + Signature +
             " from a scenario (the RSDP and root are its own, an FPDT names another "
             "machine's memory, a FACS has no checksum)");
    }
  }
  return Table;
}

void ReadAcpiKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (!N.Has("acpi")) {
    return;
  }
  ScenarioNode Acpi = N.Key("acpi");
  Acpi.Object({"rsdp-revision", "os-loader-start-image-start", "tables"});
  auto& Settings = Spec.Parts.Get<emu::board::AcpiSettings>();
  if (Acpi.Has("rsdp-revision")) {
    const uint64_t Revision = Acpi.Key("rsdp-revision").Integer(2);
    if (Revision == 1) {
      Acpi.Key("rsdp-revision").Fail("expected 0 (RSDT only) or 2 (XSDT only)");
    }
    Settings.RsdpRevision = static_cast<uint8_t>(Revision);
  }
  if (Acpi.Has("os-loader-start-image-start")) {
    Settings.OsLoaderStartImageStartNs = Acpi.Key("os-loader-start-image-start").Integer();
  }
  if (Acpi.Has("tables")) {
    ScenarioNode Tables = Acpi.Key("tables");
    Tables.Array();
    if (Tables.Value.size() > kMaxTables) {
      Tables.Fail("expected at most " + std::to_string(kMaxTables) + " tables");
    }
    Settings.Tables.clear();
    for (size_t I = 0; I < Tables.Value.size(); ++I) {
      Settings.Tables.push_back(ReadTable(Tables.Item(I)));
    }
  }
}

constexpr const char* kNames[] = {"acpi"};

} // namespace

extern const ScenarioKeys kAcpiKeys = {kNames, nullptr, ReadAcpiKeys};

} // namespace dxe_tools
