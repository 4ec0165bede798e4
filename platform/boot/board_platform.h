// The board of one boot assembled from its description: the machine with its devices, the
// platform protocols the scenario asks for, and the component protocols installed later.
#pragma once

#include <memory>

#include "platform/boot/scenario.h"
#include "platform/components/component_protocols.h"
#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"

namespace emu::board {

struct BootResult;

class BoardPlatform {
public:
  explicit BoardPlatform(const BootSpec& Spec);
  ~BoardPlatform();
  BoardPlatform(const BoardPlatform&) = delete;
  BoardPlatform& operator=(const BoardPlatform&) = delete;

  const HOST_MACHINE* Host() const { return mMachine.Host(); }
  Machine& Hardware() { return mMachine; }
  ComponentProtocols& Components() { return mComponents; }

  // Binds the machine to the boot's clock and trace and installs the platform protocols.
  void Attach(Firmware& Core);
  // Reports the exit-boot-services progress code through the status-code router.
  void ReportExitBootServices(Firmware& Core);
  // The boot's POST codes and SMBIOS table.
  void Collect(BootResult& Result) const;

  struct Protocols;

private:
  const BootSpec& mSpec;
  Machine mMachine;
  ComponentProtocols mComponents;
  std::unique_ptr<Protocols> mProtocols;
};

} // namespace emu::board
