// Every touch of hardware: port I/O, MMIO and processor operations. Nothing else touches hardware.
// The target build executes the instructions; the host build forwards to the emulated machine.
#pragma once

#include "common/firmware_services/efi_types.h"

UINT8 IoRead8(UINT16 Port);
UINT16 IoRead16(UINT16 Port);
UINT32 IoRead32(UINT16 Port);
VOID IoWrite8(UINT16 Port, UINT8 Value);
VOID IoWrite16(UINT16 Port, UINT16 Value);
VOID IoWrite32(UINT16 Port, UINT32 Value);

UINT8 MmioRead8(UINTN Address);
UINT16 MmioRead16(UINTN Address);
UINT32 MmioRead32(UINTN Address);
UINT64 MmioRead64(UINTN Address);
VOID MmioWrite8(UINTN Address, UINT8 Value);
VOID MmioWrite16(UINTN Address, UINT16 Value);
VOID MmioWrite32(UINTN Address, UINT32 Value);
VOID MmioWrite64(UINTN Address, UINT64 Value);

struct CPUID_REGISTERS {
  UINT32 Eax;
  UINT32 Ebx;
  UINT32 Ecx;
  UINT32 Edx;
};
VOID AsmCpuid(UINT32 Leaf, UINT32 SubLeaf, CPUID_REGISTERS* Registers);
UINT64 AsmReadMsr64(UINT32 Index);
VOID AsmWriteMsr64(UINT32 Index, UINT64 Value);
UINTN AsmReadCr0();
UINTN AsmReadCr3();
UINTN AsmReadCr4();
VOID AsmWriteCr0(UINTN Value);
VOID AsmWriteCr3(UINTN Value);
VOID AsmWriteCr4(UINTN Value);
VOID AsmWbinvd();
UINT64 AsmReadTsc();
UINTN AsmReadEflags();
VOID DisableInterrupts();
VOID EnableInterrupts();
VOID CpuPause();

inline constexpr UINTN EFLAGS_IF = 1u << 9; // interrupt-enable flag
