// Export smbios.bin: the boot's SMBIOS table as a dmidecode binary dump (dmidecode --from-dump).
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  std::filesystem::path Smbios = Directory / "smbios.bin";
  if (Boot.SmbiosDump.empty()) {
    std::error_code Code;
    std::filesystem::remove(Smbios, Code); // no SMBIOS protocol: no table to dump
    return true;
  }
  return WriteExportFile(Smbios, Boot.SmbiosDump.data(), Boot.SmbiosDump.size(), Error);
}

} // namespace

extern const ExportWriter kSmbiosExport = {Write, nullptr};

} // namespace dxe_tools
