// Export esrt.bin: the system resource table the boot installed for the OS, header and entries
// as in memory; absent when the boot built none.
#include "platform/capsule_services/capsule_service_settings.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  const std::filesystem::path File = Directory / "esrt.bin";
  std::error_code Code;
  std::filesystem::remove(File, Code); // none left from an earlier run
  const auto* Seen = Boot.Parts.Find<emu::board::CapsuleServiceObservations>();
  if (Seen == nullptr || Seen->Esrt.empty()) {
    return true;
  }
  return WriteExportFile(File, Seen->Esrt.data(), Seen->Esrt.size(), Error);
}

} // namespace

extern const ExportWriter kEsrtExport = {Write, nullptr};

} // namespace dxe_tools
