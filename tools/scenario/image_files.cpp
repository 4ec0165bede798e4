// Driver image files by name from the image folders, each read once, with its bytes kept for
// the boot's names of loaded images.
#include "tools/scenario/image_files.h"

#include <fstream>
#include <iterator>

#include "tools/command_line.h"

namespace dxe_tools {
namespace {

// Finds driver images by bare file name, returns their bytes and records each one under its name
// without the extension. One static state holds the folder list and that record. SetImageFolders
// must come before the reads that are to use its folders, and TakeImageFilesRead after them;
// taking the record empties it but leaves the folders set.
constexpr uint64_t kMaxImageBytes = 16ull * 1024 * 1024;

struct ImageFileState {
  std::vector<std::filesystem::path> Folders;
  // Tells an empty folder list that was set from no call at all: the first searches nothing, the
  // second falls back to the default folder.
  bool FoldersSet = false;
  emu::board::EmbeddedImageFiles Read;
};

ImageFileState& State() {
  static ImageFileState Kept;
  return Kept;
}

} // namespace

void SetImageFolders(std::vector<std::filesystem::path> Folders) {
  State().Folders = std::move(Folders);
  State().FoldersSet = true;
}

std::vector<std::filesystem::path> ImageFoldersFor(const std::string& DriverDirectory) {
  if (DriverDirectory.empty()) {
    return {DefaultDriverFolder().parent_path() / "images"};
  }
  const std::filesystem::path Drivers(DriverDirectory);
  return {Drivers, Drivers / ".." / "images"};
}

std::vector<uint8_t> ReadImageFile(const ScenarioNode& N) {
  const std::string Name = N.Ascii(255);
  if (Name.empty() || Name.find_first_of("/\\") != std::string::npos || Name == "." ||
      Name == "..") {
    N.Fail("expected the bare file name of an image in the images folder");
  }
  const std::vector<std::filesystem::path> Folders =
      State().FoldersSet ? State().Folders : ImageFoldersFor("");
  std::string Looked;
  for (const auto& Folder : Folders) {
    const std::filesystem::path Path = Folder / Name;
    std::error_code Code;
    // With the error-code overload, a folder that is missing or cannot be examined counts as a
    // miss, and the search moves on instead of throwing.
    if (!std::filesystem::is_regular_file(Path, Code)) {
      Looked += (Looked.empty() ? "" : ", ") + Folder.string();
      continue;
    }
    // An image of exactly 16 MiB still passes. An error while asking for the size fails here too.
    if (std::filesystem::file_size(Path, Code) > kMaxImageBytes || Code) {
      N.Fail("expected an image file of at most 16 MiB");
    }
    std::ifstream File(Path, std::ios::binary);
    std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(File),
                               std::istreambuf_iterator<char>()};
    if (!File.good() && !File.eof()) {
      N.Fail("cannot read " + Path.string());
    }
    State().Read.Files.emplace_back(std::filesystem::path(Name).stem().string(), Bytes);
    return Bytes;
  }
  // No return follows, so the function relies on Fail never coming back.
  N.Fail("no image file \"" + Name + "\" in " + Looked +
         " (build the images, or name their folder with --drivers DIR)");
}

emu::board::EmbeddedImageFiles TakeImageFilesRead() {
  // A moved-from object has no guaranteed content, so the record is also reset explicitly before
  // the next parse adds to it.
  emu::board::EmbeddedImageFiles Taken = std::move(State().Read);
  State().Read = {};
  return Taken;
}

} // namespace dxe_tools
