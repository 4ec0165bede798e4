// The board part that brings ACPI: made when the boot has AcpiSettings.
#pragma once

#include <memory>

#include "platform/boot/board_part.h"

namespace emu::board {

std::unique_ptr<BoardPart> MakeAcpiPart(BoardContext& Board);

} // namespace emu::board
