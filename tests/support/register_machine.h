// A bare processor for the MTRR fuzzer and benchmarks: MSRs in an array, CPUID reporting MTRRs,
// VCNT pairs and an address width, a configuration window answered by a function, and nothing
// else. One machine per process; Attach makes it the hardware of the driver code.
#pragma once

#include <cstdint>

#include "common/hardware/host_machine.h"

namespace register_machine {

struct State {
  uint64_t Msrs[0x300];
  uint32_t Vcnt = 10;
  uint32_t Width = 39;
  uint64_t (*ConfigRead)(uint64_t Offset) = nullptr; // offset into the window; none reads 0
  uint32_t WritesOutside = 0; // writes to MSRs the array does not hold (pairs 32 and up, ...)
};

inline State& Machine() {
  static State Instance{};
  return Instance;
}

inline void Cpuid(VOID*, UINT32 Leaf, UINT32, UINT32 R[4]) {
  R[0] = Leaf == 0x80000000 ? 0x80000008 : Leaf == 0x80000008 ? Machine().Width : 0;
  R[1] = R[2] = 0;
  R[3] = Leaf == 1 ? 1u << 12 : 0;
}
inline UINT64 ReadMsr(VOID*, UINT32 Index) {
  if (Index == 0xFE) {
    return Machine().Vcnt | 0x100;
  }
  return Index < 0x240 || (Index >= 0x250 && Index < 0x300) ? Machine().Msrs[Index] : 0;
}
inline VOID WriteMsr(VOID*, UINT32 Index, UINT64 Value) {
  if (Index < 0x240 || (Index >= 0x250 && Index < 0x300)) {
    Machine().Msrs[Index] = Value;
  } else {
    Machine().WritesOutside++;
  }
}
inline UINT64 MmioRead(VOID*, UINTN Address, UINT8) {
  return Machine().ConfigRead ? Machine().ConfigRead(Address - 0xC0000000) : 0;
}
inline UINT64 IoRead(VOID*, UINT16, UINT8) {
  return 0;
}
inline VOID IoWrite(VOID*, UINT16, UINT8, UINT64) {}
inline VOID MmioWrite(VOID*, UINTN, UINT8, UINT64) {}
inline UINTN ReadCr(VOID*, UINT8) {
  return 0;
}
inline VOID WriteCr(VOID*, UINT8, UINTN) {}
inline VOID Nothing(VOID*) {}
inline UINT64 Tsc(VOID*) {
  return 0;
}
inline UINTN Flags(VOID*) {
  return 0x202;
}
inline VOID SetInterruptFlag(VOID*, BOOLEAN) {}

inline void Attach() {
  static const HOST_MACHINE Table = {nullptr, IoRead,  IoWrite,  MmioRead,         MmioWrite,
                                     Cpuid,   ReadMsr, WriteMsr, ReadCr,           WriteCr,
                                     Nothing, Tsc,     Flags,    SetInterruptFlag, Nothing};
  HostMachineAttach(&Table);
}

} // namespace register_machine
