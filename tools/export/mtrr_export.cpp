// Export mtrr.json: every processor's MTRR values at the end of the boot and the memory map they
// describe.
#include "tools/export/export_writer.h"
#include "tools/report/mtrr_json.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  std::filesystem::path File = Directory / "mtrr.json";
  const auto* Seen = Boot.Parts.Find<emu::board::ProcessorObservations>();
  if (Seen == nullptr) {
    std::error_code Code;
    std::filesystem::remove(File, Code); // no processor settings: nothing to describe
    return true;
  }
  nlohmann::ordered_json Processors = nlohmann::ordered_json::array();
  for (const auto& Snapshot : Seen->Final) {
    nlohmann::ordered_json Item = MtrrSnapshotJson(Snapshot);
    Item.erase("after");
    Processors.push_back(std::move(Item));
  }
  std::string Text = nlohmann::ordered_json{{"processors", Processors}}.dump(2) + "\n";
  return WriteExportFile(File, Text.data(), Text.size(), Error);
}

} // namespace

extern const ExportWriter kMtrrExport = {Write, nullptr};

} // namespace dxe_tools
