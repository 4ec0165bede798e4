// Export nvs/: the platform NVS area as it stood at the end of the boot (area.bin), and the PMC
// data page it points at, its first 192 bytes (pmc-data.bin), when it points at one.
#include "platform/boot/board_devices.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  const std::filesystem::path Nvs = Directory / "nvs";
  std::error_code Code;
  std::filesystem::remove_all(Nvs, Code);
  const auto* Seen = Boot.Parts.Find<emu::board::BoardDeviceObservations>();
  if (Seen == nullptr || Seen->NvsArea.empty()) {
    return true;
  }
  std::filesystem::create_directories(Nvs, Code);
  if (Code) {
    *Error = Nvs.string() + ": " + Code.message();
    return false;
  }
  if (!WriteExportFile(Nvs / "area.bin", Seen->NvsArea.data(), Seen->NvsArea.size(), Error)) {
    return false;
  }
  return Seen->PmcDataPage.empty() ||
         WriteExportFile(Nvs / "pmc-data.bin", Seen->PmcDataPage.data(), Seen->PmcDataPage.size(),
                         Error);
}

} // namespace

extern const ExportWriter kNvsExport = {Write, nullptr};

} // namespace dxe_tools
