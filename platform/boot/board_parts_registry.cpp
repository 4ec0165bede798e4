// The one list of board parts. A new device model or platform protocol adds its factory here.
#include "platform/acpi/acpi_part.h"
#include "platform/boot/board_part.h"

namespace emu::board {
namespace {

const BoardPartFactory kRegistry[] = {
    MakeAcpiPart,
};

} // namespace

std::span<const BoardPartFactory> AllBoardParts() {
  return kRegistry;
}

} // namespace emu::board
