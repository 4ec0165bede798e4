// The board's setup variables and the HOB that asks for "Setup" to be written back.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr EFI_GUID gSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
inline constexpr EFI_GUID gSaSetupVariableGuid = {
    0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}};
inline constexpr EFI_GUID gSetupRewriteHobGuid = {
    0x74A81EAA, 0x033C, 0x4783, {0xBE, 0x2B, 0x84, 0x85, 0x74, 0xA6, 0x97, 0xB7}};

inline constexpr CHAR16 SETUP_VARIABLE_NAME[] = u"Setup";
inline constexpr CHAR16 SA_SETUP_VARIABLE_NAME[] = u"SaSetup";

inline constexpr UINTN SETUP_VARIABLE_SIZE = 2992;
inline constexpr UINTN SA_SETUP_VARIABLE_SIZE = 1061;
// "SaSetup" byte that is 0 when DMA protection is disabled.
inline constexpr UINTN SA_SETUP_DMA_PROTECTION_OFFSET = 135;
