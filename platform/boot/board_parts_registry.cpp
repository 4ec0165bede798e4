// The one list of board parts. A new device model or platform protocol adds its factory here.
#include "platform/boot/board_part.h"
#include "platform/protocols/file_system/disk_part.h"

namespace emu::board {
namespace {

const BoardPartFactory kRegistry[] = {
    MakeDiskPart,
};

} // namespace

std::span<const BoardPartFactory> AllBoardParts() {
  return kRegistry;
}

} // namespace emu::board
