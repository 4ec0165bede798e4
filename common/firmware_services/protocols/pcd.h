// The platform-configuration-database protocol; the drivers read only Boolean tokens.
#pragma once

#include "common/firmware_services/efi_types.h"

typedef VOID(EFIAPI* PCD_PROTOCOL_SET_SKU)(UINTN SkuId);
typedef UINT8(EFIAPI* PCD_PROTOCOL_GET8)(UINTN TokenNumber);
typedef UINT16(EFIAPI* PCD_PROTOCOL_GET16)(UINTN TokenNumber);
typedef UINT32(EFIAPI* PCD_PROTOCOL_GET32)(UINTN TokenNumber);
typedef UINT64(EFIAPI* PCD_PROTOCOL_GET64)(UINTN TokenNumber);
typedef VOID*(EFIAPI* PCD_PROTOCOL_GET_POINTER)(UINTN TokenNumber);
typedef BOOLEAN(EFIAPI* PCD_PROTOCOL_GET_BOOLEAN)(UINTN TokenNumber);
typedef UINTN(EFIAPI* PCD_PROTOCOL_GET_SIZE)(UINTN TokenNumber);

struct PCD_PROTOCOL {
  PCD_PROTOCOL_SET_SKU SetSku;
  PCD_PROTOCOL_GET8 Get8;
  PCD_PROTOCOL_GET16 Get16;
  PCD_PROTOCOL_GET32 Get32;
  PCD_PROTOCOL_GET64 Get64;
  PCD_PROTOCOL_GET_POINTER GetPtr;
  PCD_PROTOCOL_GET_BOOLEAN GetBool;
  PCD_PROTOCOL_GET_SIZE GetSize;
  // The token-space getters, the setters, the set callbacks and the token walk; unused here.
  VOID* Remaining[23];
};
static_assert(offsetof(PCD_PROTOCOL, GetBool) == 6 * 8);
static_assert(sizeof(PCD_PROTOCOL) == 31 * 8);

inline constexpr EFI_GUID PCD_PROTOCOL_GUID = {
    0x11B34006, 0xD85B, 0x4D0A, {0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7}};
