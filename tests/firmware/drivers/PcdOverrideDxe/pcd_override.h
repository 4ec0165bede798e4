// The Boolean PCD answers PcdOverrideDxe gives in place of the firmware's: a volatile variable of
// token and value pairs, written by the companion before the driver loads.
#pragma once

#include "common/firmware_services/efi_types.h"

struct PCD_BOOL_OVERRIDE {
  UINT32 Token;
  UINT32 Value; // 0 FALSE, anything else TRUE
};
static_assert(sizeof(PCD_BOOL_OVERRIDE) == 8);

inline constexpr UINTN PCD_BOOL_OVERRIDE_MAX = 8;
inline constexpr CHAR16 PCD_BOOL_OVERRIDE_VARIABLE[] = u"PcdBoolOverride";

// Test harness variable GUID.
inline constexpr EFI_GUID PCD_BOOL_OVERRIDE_GUID = {
    0x2E9C41D7, 0x6B0A, 0x4F35, {0x8C, 0x1E, 0x57, 0xA9, 0x03, 0xD4, 0x6B, 0xF2}};
