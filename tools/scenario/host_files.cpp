// Host files for scenario keys: resolved from the scenario's folder, checked to be regular,
// readable and not too large before they are read.
#include "tools/scenario/host_files.h"

#include <fstream>
#include <iterator>

namespace dxe_tools {
namespace {

std::filesystem::path& Folder() {
  static std::filesystem::path Kept;
  return Kept;
}

} // namespace

void SetScenarioFolder(std::filesystem::path Folder) {
  dxe_tools::Folder() = std::move(Folder);
}

std::vector<uint8_t> ReadHostFile(const ScenarioNode& N, uint64_t MaxBytes) {
  const std::string Given = N.String();
  if (Given.empty()) {
    N.Fail("expected the path of a host file");
  }
  std::filesystem::path Path(Given);
  if (Path.is_relative()) {
    Path = Folder() / Path;
  }
  std::error_code Code;
  if (!std::filesystem::is_regular_file(Path, Code)) {
    N.Fail("expected a regular file; " + Path.string() + " is not one");
  }
  const uintmax_t Size = std::filesystem::file_size(Path, Code);
  if (Code) {
    N.Fail("expected a readable file; " + Path.string() + " is not one");
  }
  if (Size > MaxBytes) {
    N.Fail("expected a file of at most " + std::to_string(MaxBytes) + " bytes; " + Path.string() +
           " is larger");
  }
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    N.Fail("expected a readable file; " + Path.string() + " is not one");
  }
  std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(File),
                             std::istreambuf_iterator<char>()};
  if (File.bad() || Bytes.size() != Size) {
    N.Fail("expected a readable file; " + Path.string() + " could not be read whole");
  }
  return Bytes;
}

} // namespace dxe_tools
