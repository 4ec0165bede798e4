// The component protocols other platform drivers install after PCI enumeration: the PXE base
// code, an UNDI driver image with its driver binding, and the graphics driver's version protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/firmware/firmware.h"

namespace emu::board {

class ComponentProtocols {
public:
  ComponentProtocols();
  ~ComponentProtocols();
  ComponentProtocols(const ComponentProtocols&) = delete;
  ComponentProtocols& operator=(const ComponentProtocols&) = delete;

  // Each installs its protocols on a new handle; the installation notifies the drivers.
  EFI_STATUS InstallUndiDriver(Firmware& Core, uint32_t BindingVersion);
  EFI_STATUS InstallPxeBaseCode(Firmware& Core);
  EFI_STATUS InstallGopVersion(Firmware& Core, std::u16string VersionText);

  struct State;

private:
  std::unique_ptr<State> mState;
};

} // namespace emu::board
