// The processor architectural protocol; the board driver only sets memory cache attributes.
#pragma once

#include "common/firmware_services/efi_types.h"

struct EFI_CPU_ARCH_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_CPU_SET_MEMORY_ATTRIBUTES)(EFI_CPU_ARCH_PROTOCOL* This,
                                                          EFI_PHYSICAL_ADDRESS BaseAddress,
                                                          UINT64 Length, UINT64 Attributes);

struct EFI_CPU_ARCH_PROTOCOL {
  // FlushDataCache, EnableInterrupt, DisableInterrupt, GetInterruptState, Init,
  // RegisterInterruptHandler, GetTimerValue; unused here.
  VOID* Unused[7];
  EFI_CPU_SET_MEMORY_ATTRIBUTES SetMemoryAttributes;
  UINT32 NumberOfTimers;
  UINT32 DmaBufferAlignment;
};
static_assert(offsetof(EFI_CPU_ARCH_PROTOCOL, SetMemoryAttributes) == 7 * 8);
static_assert(offsetof(EFI_CPU_ARCH_PROTOCOL, DmaBufferAlignment) == 8 * 8 + 4);
static_assert(sizeof(EFI_CPU_ARCH_PROTOCOL) == 9 * 8);

inline constexpr EFI_GUID EFI_CPU_ARCH_PROTOCOL_GUID = {
    0x26BACCB1, 0x6F42, 0x11D4, {0xBC, 0xE7, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
