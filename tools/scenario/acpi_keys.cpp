// Boot key of the board's ACPI: "acpi" with the RSDP's revision and the FPDT's loader time.
#include "platform/acpi/acpi_settings.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

void ReadAcpiKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (!N.Has("acpi")) {
    return;
  }
  ScenarioNode Acpi = N.Key("acpi");
  Acpi.Object({"rsdp-revision", "os-loader-start-image-start"});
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
}

constexpr const char* kNames[] = {"acpi"};

} // namespace

extern const ScenarioKeys kAcpiKeys = {kNames, nullptr, ReadAcpiKeys};

} // namespace dxe_tools
