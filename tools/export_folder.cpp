// The export folder as a whole: it holds one run's files alone. A folder of other files is
// refused; an earlier export is replaced by a new one written beside it and swapped in.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/export.h"

namespace dxe_tools {
namespace {

namespace fs = std::filesystem;

bool IsEarlierExport(const fs::path& Directory) {
  std::error_code Code;
  return fs::is_regular_file(Directory / kExportMarker, Code);
}

bool IsEmptyFolder(const fs::path& Directory) {
  std::error_code Code;
  return fs::is_empty(Directory, Code) && !Code;
}

// The folder a replacement is written into: beside Directory, so that the swap is a rename.
fs::path MakeStagingFolder(const fs::path& Directory) {
  fs::path Absolute = fs::absolute(Directory).lexically_normal();
  if (!Absolute.has_filename()) {
    Absolute = Absolute.parent_path();
  }
  std::string Template =
      (Absolute.parent_path() / ("." + Absolute.filename().string() + ".new-XXXXXX")).string();
  return mkdtemp(Template.data()) != nullptr ? fs::path(Template) : fs::path();
}

void RemoveQuietly(const fs::path& Path) {
  std::error_code Ignored;
  fs::remove_all(Path, Ignored);
}

} // namespace

bool CheckExportFolder(const std::string& Directory, std::string* Error) {
  std::error_code Code;
  fs::create_directories(Directory, Code);
  if (Code || access(Directory.c_str(), W_OK) != 0) {
    *Error = "cannot write the export folder " + Directory + " (" +
             (Code ? Code.message() : std::strerror(errno)) + ")";
    return false;
  }
  if (IsEmptyFolder(Directory)) {
    return true;
  }
  if (!IsEarlierExport(Directory)) {
    *Error = "the export folder " + Directory +
             " holds files that are not an earlier export; name a new or empty folder";
    return false;
  }
  fs::path Staging = MakeStagingFolder(Directory);
  if (Staging.empty()) {
    *Error = "cannot replace the earlier export in " + Directory +
             ": its parent folder cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  RemoveQuietly(Staging);
  return true;
}

bool ReplaceExport(const std::string& Directory, const std::vector<emu::board::BootResult>& Boots,
                   const nlohmann::ordered_json& Report, std::string* Error) {
  if (IsEmptyFolder(Directory)) {
    if (WriteExport(Directory, Boots, Report, Error)) {
      return true;
    }
    // Nothing half-written stays behind: the folder is left as empty as it was.
    std::error_code Ignored;
    for (const auto& Entry : fs::directory_iterator(Directory, Ignored)) {
      RemoveQuietly(Entry.path());
    }
    return false;
  }
  fs::path Staging = MakeStagingFolder(Directory);
  if (Staging.empty()) {
    *Error =
        "cannot replace the earlier export in " + Directory + " (" + std::strerror(errno) + ")";
    return false;
  }
  if (!WriteExport(Staging.string(), Boots, Report, Error)) {
    RemoveQuietly(Staging);
    return false;
  }
  // mkdtemp makes the folder private; the new export keeps the earlier one's permissions.
  std::error_code Ignored;
  fs::permissions(Staging, fs::status(Directory, Ignored).permissions(), Ignored);
  std::error_code Code;
  fs::path Earlier = MakeStagingFolder(Directory);
  if (!Earlier.empty()) {
    fs::remove(Earlier, Code); // only its name is wanted, for the earlier export to move to
    fs::rename(Directory, Earlier, Code);
  }
  if (Earlier.empty() || Code) {
    *Error = "cannot replace the earlier export in " + Directory + " (" +
             (Code ? Code.message() : std::strerror(errno)) + ")";
    RemoveQuietly(Staging);
    return false;
  }
  fs::rename(Staging, Directory, Code);
  if (Code) {
    *Error = "cannot replace the earlier export in " + Directory + " (" + Code.message() + ")";
    fs::rename(Earlier, Directory, Ignored); // the earlier export back in its place
    RemoveQuietly(Staging);
    return false;
  }
  RemoveQuietly(Earlier);
  return true;
}

} // namespace dxe_tools
