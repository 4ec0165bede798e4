// Export: DIR/volumes/<name>/... with every file of each volume as the last boot left it.
// Directories are made; a volume or file name that would leave its folder is refused.
#include <system_error>

#include "platform/protocols/file_system/disk_part.h"
#include "platform/text/efi_text.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

namespace fs = std::filesystem;

// Copies the file trees of the last boot's volumes to the host, one folder per volume. Volume and
// file names come from the emulated disks, so each must pass this check as a single path component
// before it is joined to a host path; "a/b" and ".." fail. The first refused name or failed write
// ends the export.
bool SafeName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

// Recurses depth first, parents before children, so a file's folder exists when it is written.
// Files written before a failure stay.
bool WriteTree(const fs::path& Directory, const emu::FileNode& Node, std::string* Error) {
  for (const auto& Child : Node.Children) {
    std::string Name = emu::Utf8(Child->Name);
    if (!SafeName(Name)) {
      *Error = "cannot export the file name \"" + Name + "\"";
      return false;
    }
    fs::path Path = Directory / Name;
    if (Child->IsDirectory()) {
      std::error_code Failed;
      fs::create_directories(Path, Failed);
      if (Failed || !WriteTree(Path, *Child, Error)) {
        // A failed nested call has already set its own message, which is kept; this fills in one
        // only when making the folder failed. It counts on the caller passing an empty Error.
        if (Error->empty()) {
          *Error = "cannot create " + Path.string();
        }
        return false;
      }
    } else if (!WriteExportFile(Path, Child->Data.data(), Child->Data.size(), Error)) {
      return false;
    }
  }
  return true;
}

bool WriteRun(const fs::path& Root, const std::vector<emu::board::BootResult>& Boots,
              const nlohmann::ordered_json&, std::string* Error) {
  // Calling back() on an empty vector is undefined, so this test must come first.
  if (Boots.empty()) {
    return true;
  }
  const auto* Contents = Boots.back().Parts.Find<emu::board::VolumeContents>();
  if (Contents == nullptr) {
    return true;
  }
  for (const auto& Volume : Contents->Volumes) {
    if (!SafeName(Volume.Name)) {
      *Error = "cannot export the volume name \"" + Volume.Name + "\"";
      return false;
    }
    fs::path Directory = Root / "volumes" / Volume.Name;
    std::error_code Failed;
    fs::create_directories(Directory, Failed);
    if (Failed) {
      *Error = "cannot create " + Directory.string();
      return false;
    }
    if (!WriteTree(Directory, Volume.Root(), Error)) {
      return false;
    }
  }
  return true;
}

} // namespace

// Registered as run-wide, so the boot-N folders get no volumes.
extern const ExportWriter kVolumesExport = {nullptr, WriteRun};

} // namespace dxe_tools
