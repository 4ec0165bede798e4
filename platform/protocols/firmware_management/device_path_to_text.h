// The platform's device-path-to-text protocol: renders the node types the board's devices carry
// (PciRoot, Pci, VenHw, Sata, HD) in their UEFI text forms and any other node as
// Path(type,subtype,hex). The text is pool memory the caller frees.
#pragma once

#include <string>

#include "common/firmware_services/protocols/device_path_to_text.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class DevicePathToText {
public:
  explicit DevicePathToText(ProtocolEnvironment Environment);
  ~DevicePathToText();
  DevicePathToText(const DevicePathToText&) = delete;
  DevicePathToText& operator=(const DevicePathToText&) = delete;

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* Interface() { return &mProtocol; }

private:
  static CHAR16* EFIAPI NodeToText(const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly,
                                   BOOLEAN AllowShortcuts);
  static CHAR16* EFIAPI PathToText(const EFI_DEVICE_PATH_PROTOCOL* Path, BOOLEAN DisplayOnly,
                                   BOOLEAN AllowShortcuts);
  static CHAR16* Convert(const EFI_DEVICE_PATH_PROTOCOL* Path, bool OneNode, const char* Service);

  ProtocolEnvironment mEnvironment;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL mProtocol{};
};

// The text of a device path of Size bytes (up to its end node); one node only when OneNode.
std::u16string DevicePathText(const uint8_t* Path, size_t Size, bool OneNode);

} // namespace emu
