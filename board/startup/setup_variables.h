// The board's setup variables and the HOB that asks for "Setup" to be written back.
#pragma once

#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_types.h"

inline constexpr CHAR16 SETUP_VARIABLE_NAME[] = u"Setup";
inline constexpr CHAR16 SA_SETUP_VARIABLE_NAME[] = u"SaSetup";

inline constexpr UINTN SETUP_VARIABLE_SIZE = 2992;
inline constexpr UINTN SA_SETUP_VARIABLE_SIZE = 1061;
// "SaSetup" byte that is 0 when DMA protection is disabled.
inline constexpr UINTN SA_SETUP_DMA_PROTECTION_OFFSET = 135;
