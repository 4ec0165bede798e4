// A piece of the board that a device model or platform protocol brings: it adds its devices to
// the machine, installs its protocols once the firmware is up, acts at the timeline's steps and
// collects what it observed for the report. Every part is named once in board_parts_registry.cpp.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/boot/scenario.h"
#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"
#include "platform/machine/pci_config_window.h"

namespace emu::board {

struct BootResult;

// What a part may reach of the board it joins.
struct BoardContext {
  const BootSpec& Spec;
  Machine& Hardware;
  PciConfigWindow& Pci;
  // What parts keep from boot to boot of one runner (a disk's files), like the variable store.
  PartStore& Carried;
};

class BoardPart {
public:
  virtual ~BoardPart() = default;
  // Once the firmware of the boot exists, before any driver loads: install protocols,
  // configuration tables, variables of the platform's own.
  virtual void Attach(Firmware& /*Core*/) {}
  // At the start of a timeline step ("pci enumeration complete", "end of dxe", "drivers
  // connected", "ready to boot", "exit boot services", ...), before the step's own signal.
  virtual void BeforeStep(Firmware& /*Core*/, std::string_view /*Step*/) {}
  // After the boot, whether it ran to its end or a reset ended it.
  virtual void Collect(BootResult& /*Result*/) const {}
};

// Makes the part for a boot, adding its devices to the board; null when the boot has none of it.
using BoardPartFactory = std::unique_ptr<BoardPart> (*)(BoardContext& Board);

// Every part, in the order they are made, attached and collected.
std::span<const BoardPartFactory> AllBoardParts();

} // namespace emu::board
