// LoadImage by device path: the file a path names on a volume with the simple file system,
// read whole through that volume's own file protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/firmware_services/efi_device_path.h"

namespace emu {

class Core;

struct ImageFile {
  std::vector<uint8_t> Bytes;
  EFI_HANDLE Device = nullptr;   // the volume's handle
  std::vector<uint8_t> FilePath; // the file-path nodes after the device, ended
  std::string Name;              // the file's name without its folder and extension
  std::string PathText;          // "\EFI\Drivers\Name.efi"
};

// EFI_NOT_FOUND: no volume on the path, or no such file; EFI_INVALID_PARAMETER: the rest of the
// path is not a sound list of file-path nodes; a read failure's own status.
EFI_STATUS ReadImageFile(Core& Core, const EFI_DEVICE_PATH_PROTOCOL* Path, ImageFile* Out);

} // namespace emu
