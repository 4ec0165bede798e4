// Writing one file of the export folder.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/export/export_writer.h"

namespace dxe_tools {

bool WriteExportFile(const std::filesystem::path& Path, const void* Data, size_t Size,
                     std::string* Error) {
  errno = 0;
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  File.close();
  if (!File) {
    // Closing shows a full disk too; errno says which failure it was.
    *Error = Path.string() + ": cannot write the file" +
             (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string());
    return false;
  }
  return true;
}

} // namespace dxe_tools
