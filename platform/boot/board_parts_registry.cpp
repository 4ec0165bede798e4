// The one list of board parts. A new device model or platform protocol adds its factory here.
#include "platform/acpi/acpi_part.h"
#include "platform/boot/board_part.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/tpm/tpm_part.h"

namespace emu::board {
std::unique_ptr<BoardPart> MakeFmpPart(BoardContext& Board);
std::unique_ptr<BoardPart> MakeAdapterPart(BoardContext& Board);        // platform/protocols
std::unique_ptr<BoardPart> MakeEmbeddedImagesPart(BoardContext& Board); // platform/boot

std::unique_ptr<BoardPart> MakeProcessorPart(BoardContext& Board); // platform/cpu
std::unique_ptr<BoardPart> MakeBoardDevices(BoardContext& Board);
std::unique_ptr<BoardPart> MakeSensorHubPart(BoardContext& Board); // platform/protocols
std::unique_ptr<BoardPart>
MakeCapsuleServicesPart(BoardContext& Board); // platform/capsule_services

namespace {

const BoardPartFactory kRegistry[] = {
    MakeFmpPart,
    MakeProcessorPart,
    MakeBoardDevices,
    MakeSensorHubPart,
    MakeAcpiPart,
    MakeDiskPart,
    MakeAdapterPart,
    MakeTpmPart,
    MakeEmbeddedImagesPart,
    MakeCapsuleServicesPart,
};

} // namespace

std::span<const BoardPartFactory> AllBoardParts() {
  return kRegistry;
}

} // namespace emu::board
