// The one list of board parts. A new device model or platform protocol adds its factory here.
#include "platform/acpi/acpi_part.h"
#include "platform/boot/board_part.h"
#include "platform/protocols/file_system/disk_part.h"

namespace emu::board {
std::unique_ptr<BoardPart> MakeFmpPart(BoardContext& Board);
std::unique_ptr<BoardPart> MakeAdapterPart(BoardContext& Board); // platform/protocols

std::unique_ptr<BoardPart> MakeProcessorPart(BoardContext& Board); // platform/cpu
std::unique_ptr<BoardPart> MakeBoardDevices(BoardContext& Board);

namespace {

const BoardPartFactory kRegistry[] = {
    MakeFmpPart, MakeProcessorPart, MakeBoardDevices, MakeAcpiPart, MakeDiskPart, MakeAdapterPart,
};

} // namespace

std::span<const BoardPartFactory> AllBoardParts() {
  return kRegistry;
}

} // namespace emu::board
