// The board part that brings the TPM and its protocols: made when the boot has TpmSettings.
#pragma once

#include <memory>

#include "platform/boot/board_part.h"

namespace emu::board {

std::unique_ptr<BoardPart> MakeTpmPart(BoardContext& Board);

} // namespace emu::board
