// The board of one boot assembled from its description: the machine with its devices, the
// platform protocols the scenario asks for, and the component protocols installed later.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/boot/scenario.h"
#include "platform/components/component_protocols.h"
#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"
#include "platform/machine/pci_config_window.h"

namespace emu::board {

struct BootResult;
class BoardPart;

class BoardPlatform {
public:
  // Carried: what parts keep from boot to boot; null gives this boot a store of its own.
  explicit BoardPlatform(const BootSpec& Spec, PartStore* Carried = nullptr);
  ~BoardPlatform();
  BoardPlatform(const BoardPlatform&) = delete;
  BoardPlatform& operator=(const BoardPlatform&) = delete;

  const HOST_MACHINE* Host() const { return mMachine.Host(); }
  Machine& Hardware() { return mMachine; }
  PciConfigWindow& Pci() { return *mPci; }
  ComponentProtocols& Components() { return mComponents; }

  // Binds the machine to the boot's clock and trace and installs the platform protocols.
  void Attach(Firmware& Core);
  // Lets every board part act at the start of a timeline step.
  void BeforeStep(Firmware& Core, std::string_view Step);
  // The boot's POST codes and SMBIOS table.
  void Collect(BootResult& Result) const;

  struct Protocols;

private:
  const BootSpec& mSpec;
  PartStore mOwnCarried;
  Machine mMachine;
  ComponentProtocols mComponents;
  PciConfigWindow* mPci = nullptr;
  std::unique_ptr<Protocols> mProtocols;
  std::vector<std::unique_ptr<BoardPart>> mParts;
};

} // namespace emu::board
