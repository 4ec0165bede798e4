// Export report.json: the run's report, as --json prints it.
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Root, const std::vector<emu::board::BootResult>&,
           const nlohmann::ordered_json& Report, std::string* Error) {
  std::string Text = Report.dump(2) + "\n";
  return WriteExportFile(Root / "report.json", Text.data(), Text.size(), Error);
}

} // namespace

extern const ExportWriter kReportExport = {nullptr, Write};

} // namespace dxe_tools
