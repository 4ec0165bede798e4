// Export acpi/: the RSDP, the root table and every installed ACPI table as <SIG>.bin, each as it
// stood at the end of the boot, for iasl -d.
#include <map>

#include "platform/acpi/acpi_settings.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  const std::filesystem::path Acpi = Directory / "acpi";
  std::error_code Code;
  std::filesystem::remove_all(Acpi, Code); // no stale tables of an earlier run
  const auto* Seen = Boot.Parts.Find<emu::board::AcpiObservation>();
  if (Seen == nullptr) {
    return true;
  }
  std::filesystem::create_directories(Acpi, Code);
  if (Code) {
    *Error = Acpi.string() + ": " + Code.message();
    return false;
  }
  if (!WriteExportFile(Acpi / "RSDP.bin", Seen->Rsdp.data(), Seen->Rsdp.size(), Error) ||
      !WriteExportFile(Acpi / (Seen->Root.Signature + ".bin"), Seen->Root.Bytes.data(),
                       Seen->Root.Bytes.size(), Error)) {
    return false;
  }
  std::map<std::string, int> Numbers;
  for (const auto& Table : Seen->Tables) {
    // A second table of one signature gets its number: SSDT.bin, SSDT2.bin, ...
    const int Number = ++Numbers[Table.Signature];
    std::string Name = Table.Signature + (Number > 1 ? std::to_string(Number) : "") + ".bin";
    for (char& C : Name) {
      if (C == '/' || C < ' ') {
        C = '_';
      }
    }
    if (!WriteExportFile(Acpi / Name, Table.Bytes.data(), Table.Bytes.size(), Error)) {
      return false;
    }
  }
  return true;
}

} // namespace

extern const ExportWriter kAcpiExport = {Write, nullptr};

} // namespace dxe_tools
