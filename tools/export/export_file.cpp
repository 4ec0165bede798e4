// Writing one file of the export folder.
#include <fstream>

#include "tools/export/export_writer.h"

namespace dxe_tools {

bool WriteExportFile(const std::filesystem::path& Path, const void* Data, size_t Size,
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

} // namespace dxe_tools
