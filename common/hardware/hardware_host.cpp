// Hardware access in the host build: every operation goes to the attached emulated machine.
// Without a machine, reads float high (all ones) as on an empty bus and writes are dropped.
#include "common/hardware/hardware.h"
#include "common/hardware/host_machine.h"

// Hardware operations are forwarded through one table of function pointers, which this file-wide
// pointer holds once HostMachineAttach has set it. Port and MMIO accessors of each width funnel
// into four helpers that take the width in bytes, and control registers go through two more that
// take the register number. The table's own Context goes back with each call, so the machine can
// find its state. The pointer is tested on each operation, so code may run before a machine is
// attached.
static const HOST_MACHINE* mMachine = nullptr;

// Keeps the pointer, not a copy, so the table must outlive its use here. A later call replaces the
// machine, and null detaches it.
extern "C" DXE_EXPORT VOID HostMachineAttach(const HOST_MACHINE* Machine) {
  mMachine = Machine;
}

// The all-ones default is 64 bits wide and the callers' casts cut it to size: an 8-bit read gives
// 0xFF, a 16-bit one 0xFFFF.
static UINT64 IoRead(UINT16 Port, UINT8 Width) {
  return mMachine ? mMachine->IoRead(mMachine->Context, Port, Width) : ~0ULL;
}
static VOID IoWrite(UINT16 Port, UINT8 Width, UINT64 Value) {
  if (mMachine) {
    mMachine->IoWrite(mMachine->Context, Port, Width, Value);
  }
}
static UINT64 MmioRead(UINTN Address, UINT8 Width) {
  return mMachine ? mMachine->MmioRead(mMachine->Context, Address, Width) : ~0ULL;
}
static VOID MmioWrite(UINTN Address, UINT8 Width, UINT64 Value) {
  if (mMachine) {
    mMachine->MmioWrite(mMachine->Context, Address, Width, Value);
  }
}

UINT8 IoRead8(UINT16 Port) {
  return static_cast<UINT8>(IoRead(Port, 1));
}
UINT16 IoRead16(UINT16 Port) {
  return static_cast<UINT16>(IoRead(Port, 2));
}
UINT32 IoRead32(UINT16 Port) {
  return static_cast<UINT32>(IoRead(Port, 4));
}
VOID IoWrite8(UINT16 Port, UINT8 Value) {
  IoWrite(Port, 1, Value);
}
VOID IoWrite16(UINT16 Port, UINT16 Value) {
  IoWrite(Port, 2, Value);
}
VOID IoWrite32(UINT16 Port, UINT32 Value) {
  IoWrite(Port, 4, Value);
}

UINT8 MmioRead8(UINTN Address) {
  return static_cast<UINT8>(MmioRead(Address, 1));
}
UINT16 MmioRead16(UINTN Address) {
  return static_cast<UINT16>(MmioRead(Address, 2));
}
UINT32 MmioRead32(UINTN Address) {
  return static_cast<UINT32>(MmioRead(Address, 4));
}
UINT64 MmioRead64(UINTN Address) {
  return MmioRead(Address, 8);
}
VOID MmioWrite8(UINTN Address, UINT8 Value) {
  MmioWrite(Address, 1, Value);
}
VOID MmioWrite16(UINTN Address, UINT16 Value) {
  MmioWrite(Address, 2, Value);
}
VOID MmioWrite32(UINTN Address, UINT32 Value) {
  MmioWrite(Address, 4, Value);
}
VOID MmioWrite64(UINTN Address, UINT64 Value) {
  MmioWrite(Address, 8, Value);
}

VOID AsmCpuid(UINT32 Leaf, UINT32 SubLeaf, CPUID_REGISTERS* Registers) {
  // The zeros stay when no machine is attached, so a caller testing a feature bit finds it absent.
  // The machine fills the array in the order Eax, Ebx, Ecx, Edx.
  UINT32 Values[4] = {0, 0, 0, 0};
  if (mMachine) {
    mMachine->Cpuid(mMachine->Context, Leaf, SubLeaf, Values);
  }
  Registers->Eax = Values[0];
  Registers->Ebx = Values[1];
  Registers->Ecx = Values[2];
  Registers->Edx = Values[3];
}
// With no machine this gives 0, not the all ones of port and MMIO reads; the control registers,
// time stamp and flags do the same.
UINT64 AsmReadMsr64(UINT32 Index) {
  return mMachine ? mMachine->ReadMsr(mMachine->Context, Index) : 0;
}
VOID AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  if (mMachine) {
    mMachine->WriteMsr(mMachine->Context, Index, Value);
  }
}
static UINTN ReadCr(UINT8 Number) {
  return mMachine ? mMachine->ReadCr(mMachine->Context, Number) : 0;
}
static VOID WriteCr(UINT8 Number, UINTN Value) {
  if (mMachine) {
    mMachine->WriteCr(mMachine->Context, Number, Value);
  }
}
UINTN AsmReadCr0() {
  return ReadCr(0);
}
UINTN AsmReadCr3() {
  return ReadCr(3);
}
UINTN AsmReadCr4() {
  return ReadCr(4);
}
VOID AsmWriteCr0(UINTN Value) {
  WriteCr(0, Value);
}
VOID AsmWriteCr3(UINTN Value) {
  WriteCr(3, Value);
}
VOID AsmWriteCr4(UINTN Value) {
  WriteCr(4, Value);
}
VOID AsmWbinvd() {
  if (mMachine) {
    mMachine->Wbinvd(mMachine->Context);
  }
}
// With no machine the counter stands still at 0, so a loop waiting for it to advance would not
// end.
UINT64 AsmReadTsc() {
  return mMachine ? mMachine->ReadTsc(mMachine->Context) : 0;
}
// The 0 given without a machine has EFLAGS_IF clear, so interrupts look disabled even after
// EnableInterrupts.
UINTN AsmReadEflags() {
  return mMachine ? mMachine->ReadEflags(mMachine->Context) : 0;
}
VOID DisableInterrupts() {
  if (mMachine) {
    mMachine->SetInterruptFlag(mMachine->Context, FALSE);
  }
}
VOID EnableInterrupts() {
  if (mMachine) {
    mMachine->SetInterruptFlag(mMachine->Context, TRUE);
  }
}
VOID CpuPause() {
  if (mMachine) {
    mMachine->Pause(mMachine->Context);
  }
}
