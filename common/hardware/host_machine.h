// The table through which host-build drivers reach the emulated machine. The emulated platform
// fills it and hands it to each driver image; unit tests may hand in a small machine of their own.
#pragma once

#include "common/firmware_services/efi_types.h"

struct HOST_MACHINE {
  VOID* Context;
  UINT64 (*IoRead)(VOID* Context, UINT16 Port, UINT8 Width); // Width in bytes: 1, 2 or 4
  VOID (*IoWrite)(VOID* Context, UINT16 Port, UINT8 Width, UINT64 Value);
  UINT64 (*MmioRead)(VOID* Context, UINTN Address, UINT8 Width); // 1, 2, 4 or 8
  VOID (*MmioWrite)(VOID* Context, UINTN Address, UINT8 Width, UINT64 Value);
  VOID (*Cpuid)(VOID* Context, UINT32 Leaf, UINT32 SubLeaf, UINT32 Registers[4]);
  UINT64 (*ReadMsr)(VOID* Context, UINT32 Index);
  VOID (*WriteMsr)(VOID* Context, UINT32 Index, UINT64 Value);
  UINTN (*ReadCr)(VOID* Context, UINT8 Number); // 0, 3 or 4
  VOID (*WriteCr)(VOID* Context, UINT8 Number, UINTN Value);
  VOID (*Wbinvd)(VOID* Context);
  UINT64 (*ReadTsc)(VOID* Context);
  UINTN (*ReadEflags)(VOID* Context);
  VOID (*SetInterruptFlag)(VOID* Context, BOOLEAN Enabled);
  VOID (*Pause)(VOID* Context);
};

// Exported by every host-build driver image; called by the loader before the entry point.
extern "C" DXE_EXPORT VOID HostMachineAttach(const HOST_MACHINE* Machine);
