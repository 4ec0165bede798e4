// Export s3/bootscript.json: the S3 boot script the drivers recorded, with numbers as numbers (the
// UEFI opcode and width values) for a tool that replays or checks it; refused writes keep their
// status and are not part of the script.
#include "platform/protocols/s3_save_state.h"
#include "platform/text/efi_text.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  const std::filesystem::path S3 = Directory / "s3";
  std::error_code Code;
  std::filesystem::remove_all(S3, Code);
  const auto* Script = Boot.Parts.Find<emu::S3BootScript>();
  if (Script == nullptr) {
    return true;
  }
  std::filesystem::create_directories(S3, Code);
  if (Code) {
    *Error = S3.string() + ": " + Code.message();
    return false;
  }
  nlohmann::ordered_json Entries = nlohmann::ordered_json::array();
  for (const emu::S3ScriptEntry& E : Script->Entries) {
    Entries.push_back({{"opcode", E.OpCode},
                       {"width", E.Width},
                       {"address", E.Address},
                       {"count", E.Count},
                       {"values", E.Values},
                       {"status", emu::StatusText(E.Status)}});
  }
  std::string Text = nlohmann::ordered_json{{"entries", Entries}}.dump(2) + "\n";
  return WriteExportFile(S3 / "bootscript.json", Text.data(), Text.size(), Error);
}

} // namespace

extern const ExportWriter kS3Export = {Write, nullptr};

} // namespace dxe_tools
