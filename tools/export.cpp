// Writes the export folder of a run.
#include "tools/export.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/components/hob_records.h"
#include "tools/report.h"

namespace dxe_tools {
namespace {

bool WriteFile(const std::filesystem::path& Path, const void* Data, size_t Size,
               std::string* Error) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  File.close();
  if (!File) {
    *Error = Path.string() + ": cannot write the file";
    return false;
  }
  return true;
}

bool WriteText(const std::filesystem::path& Path, const std::string& Text, std::string* Error) {
  return WriteFile(Path, Text.data(), Text.size(), Error);
}

bool WriteBoot(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
               std::string* Error) {
  std::error_code Code;
  std::filesystem::create_directories(Directory, Code);
  if (Code) {
    *Error = Directory.string() + ": cannot create the folder (" + Code.message() + ")";
    return false;
  }
  std::filesystem::path Smbios = Directory / "smbios.bin";
  if (Boot.SmbiosDump.empty()) {
    std::filesystem::remove(Smbios, Code); // no SMBIOS protocol: no table to dump
  } else if (!WriteFile(Smbios, Boot.SmbiosDump.data(), Boot.SmbiosDump.size(), Error)) {
    return false;
  }
  return WriteText(Directory / "variables.json", VariablesJson(Boot.Variables).dump(2) + "\n",
                   Error);
}

} // namespace

nlohmann::ordered_json VariablesJson(const std::vector<emu::Variable>& Variables) {
  nlohmann::ordered_json List = nlohmann::ordered_json::array();
  for (const auto& V : Variables) {
    std::string Data;
    char Byte[3];
    for (uint8_t B : V.Data) {
      std::snprintf(Byte, sizeof(Byte), "%02X", B);
      Data += Byte;
    }
    List.push_back({{"name", Utf8(V.Name)},
                    {"guid", emu::board::GuidText(V.Guid)},
                    {"attributes", V.Attributes},
                    {"data", Data}});
  }
  return List;
}

bool WriteExport(const std::string& Directory, const std::vector<emu::board::BootResult>& Boots,
                 const nlohmann::ordered_json& Report, std::string* Error) {
  std::filesystem::path Root(Directory);
  if (!Boots.empty() && !WriteBoot(Root, Boots.back(), Error)) {
    return false;
  }
  if (Boots.size() > 1) {
    for (const auto& Boot : Boots) {
      if (!WriteBoot(Root / ("boot-" + std::to_string(Boot.Index + 1)), Boot, Error)) {
        return false;
      }
    }
  }
  return WriteText(Root / "report.json", Report.dump(2) + "\n", Error);
}

} // namespace dxe_tools
