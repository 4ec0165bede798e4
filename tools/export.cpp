// Writes the export folder of a run: each registered export, per boot or once.
#include "tools/export.h"

#include <filesystem>

#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

// Drives the registered writers through two optional hooks, one run per boot folder and one run
// once for the whole export. The last boot goes into the root folder, the marker file follows, and
// the run-wide writers come last, when the boot files already exist. The first failure stops the
// export and leaves the files written so far.
bool MakeFolder(const std::filesystem::path& Directory, std::string* Error) {
  std::error_code Code;
  std::filesystem::create_directories(Directory, Code);
  if (Code) {
    *Error = Directory.string() + ": cannot create the folder (" + Code.message() + ")";
    return false;
  }
  return true;
}

// Creates the folder first, then calls each writer that has a per-boot hook; those without one are
// skipped.
bool WriteBoot(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
               std::string* Error) {
  if (!MakeFolder(Directory, Error)) {
    return false;
  }
  for (const ExportWriter* Writer : AllExportWriters()) {
    if (Writer->WriteBoot && !Writer->WriteBoot(Directory, Boot, Error)) {
      return false;
    }
  }
  return true;
}

} // namespace

bool WriteExport(const std::string& Directory, const std::vector<emu::board::BootResult>& Boots,
                 const nlohmann::ordered_json& Report, std::string* Error) {
  std::filesystem::path Root(Directory);
  if (!Boots.empty() && !WriteBoot(Root, Boots.back(), Error)) {
    return false;
  }
  // With three boots, the root holds the third one's files and boot-1 to boot-3 hold one each; an
  // Index of 0 becomes boot-1.
  if (Boots.size() > 1) {
    for (const auto& Boot : Boots) {
      if (!WriteBoot(Root / ("boot-" + std::to_string(Boot.Index + 1)), Boot, Error)) {
        return false;
      }
    }
  }
  // Without boots no WriteBoot call has made the root, and the marker needs it.
  if (Boots.empty() && !MakeFolder(Root, Error)) {
    return false;
  }
  static constexpr char kMarkerText[] = "written by dxe-boot --export; a later export replaces "
                                        "this folder whole\n";
  if (!WriteExportFile(Root / kExportMarker, kMarkerText, sizeof(kMarkerText) - 1, Error)) {
    return false;
  }
  for (const ExportWriter* Writer : AllExportWriters()) {
    if (Writer->WriteRun && !Writer->WriteRun(Root, Boots, Report, Error)) {
      return false;
    }
  }
  return true;
}

} // namespace dxe_tools
