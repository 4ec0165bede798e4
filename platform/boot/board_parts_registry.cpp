// The one list of board parts. A new device model or platform protocol adds its factory here.
#include "platform/boot/board_part.h"

namespace emu::board {
namespace {

const BoardPartFactory kRegistry[] = {
    nullptr, // keeps the list non-empty until the first part joins; skipped when making parts
};

} // namespace

std::span<const BoardPartFactory> AllBoardParts() {
  return kRegistry;
}

} // namespace emu::board
