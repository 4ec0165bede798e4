// Export variables.json: every variable at the end of the boot, with its data; the capsule
// result variables also decoded.
#include "tools/export/variables_export.h"

#include <cstdio>

#include "platform/components/hob_records.h"
#include "tools/export/export_writer.h"
#include "tools/report/capsule_records.h"
#include "tools/report/report_format.h"

namespace dxe_tools {
namespace {

// Turns the variables left at the end of a boot into a JSON list and writes it as text. The
// conversion is a separate function outside the unnamed namespace, so other code can get the same
// list without a file.
bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  std::string Text = VariablesJson(Boot.Variables).dump(2) + "\n";
  return WriteExportFile(Directory / "variables.json", Text.data(), Text.size(), Error);
}

} // namespace

nlohmann::ordered_json VariablesJson(const std::vector<emu::Variable>& Variables) {
  nlohmann::ordered_json List = nlohmann::ordered_json::array();
  for (const auto& V : Variables) {
    std::string Data;
    // Room for two digits and the terminating null that snprintf writes; byte 10 becomes "0A", so
    // each byte keeps two characters.
    char Byte[3];
    for (uint8_t B : V.Data) {
      std::snprintf(Byte, sizeof(Byte), "%02X", B);
      Data += Byte;
    }
    List.push_back({{"name", Utf8(V.Name)},
                    {"guid", emu::board::GuidText(V.Guid)},
                    {"attributes", V.Attributes},
                    {"attributes-text", AttributesText(V.Attributes)},
                    {"data", Data}});
    // The decoded form is an extra key on the entry just pushed, so this must follow the push; the
    // raw hex stays beside it.
    if (IsCapsuleResultVariable(V)) {
      List.back()["decoded"] = DecodeCapsuleResultVariable(V);
    }
  }
  return List;
}

extern const ExportWriter kVariablesExport = {Write, nullptr};

} // namespace dxe_tools
