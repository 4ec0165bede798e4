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
    N.Fail(Path.string() + " is not a regular file");
  }
  const uintmax_t Size = std::filesystem::file_size(Path, Code);
  if (Code) {
    N.Fail(Path.string() + " is not a readable file");
  }
  if (Size > MaxBytes) {
    N.Fail(Path.string() + " is larger than " + std::to_string(MaxBytes) + " bytes");
  }
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    N.Fail(Path.string() + " is not a readable file");
  }
  std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(File),
                             std::istreambuf_iterator<char>()};
  if (File.bad() || Bytes.size() != Size) {
    N.Fail(Path.string() + " could not be read whole");
  }
  return Bytes;
}

} // namespace dxe_tools
