// Hardware access on the real processor.
#include "common/hardware/hardware.h"

// Each operation is a single access or a short piece of inline assembly, with no state kept
// between calls. Port and processor instructions are marked volatile so that the compiler keeps
// them even when a result goes unused. MMIO goes through volatile pointers instead. Operations
// that can change how memory behaves, or who may touch it, also name memory as clobbered, which
// stops the compiler from carrying memory accesses across them.
UINT8 IoRead8(UINT16 Port) {
  UINT8 Value;
  // The "Nd" constraint lets a constant port up to 255 be encoded in the instruction; other ports
  // go through DX.
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
UINT16 IoRead16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
UINT32 IoRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
VOID IoWrite8(UINT16 Port, UINT8 Value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}
VOID IoWrite16(UINT16 Port, UINT16 Value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port));
}
VOID IoWrite32(UINT16 Port, UINT32 Value) {
  __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port));
}

// The volatile access is made at exactly this width and is neither merged nor dropped, which
// matters for registers that react to being read. The address is used as it stands, so it must be
// mapped.
UINT8 MmioRead8(UINTN Address) {
  return *reinterpret_cast<volatile UINT8*>(Address);
}
UINT16 MmioRead16(UINTN Address) {
  return *reinterpret_cast<volatile UINT16*>(Address);
}
UINT32 MmioRead32(UINTN Address) {
  return *reinterpret_cast<volatile UINT32*>(Address);
}
UINT64 MmioRead64(UINTN Address) {
  return *reinterpret_cast<volatile UINT64*>(Address);
}
VOID MmioWrite8(UINTN Address, UINT8 Value) {
  *reinterpret_cast<volatile UINT8*>(Address) = Value;
}
VOID MmioWrite16(UINTN Address, UINT16 Value) {
  *reinterpret_cast<volatile UINT16*>(Address) = Value;
}
VOID MmioWrite32(UINTN Address, UINT32 Value) {
  *reinterpret_cast<volatile UINT32*>(Address) = Value;
}
VOID MmioWrite64(UINTN Address, UINT64 Value) {
  *reinterpret_cast<volatile UINT64*>(Address) = Value;
}

VOID AsmCpuid(UINT32 Leaf, UINT32 SubLeaf, CPUID_REGISTERS* Registers) {
  // ECX is loaded as well as EAX because some leaves select their data by sub-leaf; leaving it
  // unset would make those answers depend on leftover register contents.
  __asm__ __volatile__("cpuid"
                       : "=a"(Registers->Eax), "=b"(Registers->Ebx), "=c"(Registers->Ecx),
                         "=d"(Registers->Edx)
                       : "a"(Leaf), "c"(SubLeaf));
}
UINT64 AsmReadMsr64(UINT32 Index) {
  UINT32 Low, High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  // RDMSR returns the value in two halves: High 1 and Low 2 combine to 0x100000002. The cast comes
  // before the shift, since shifting a 32-bit value by 32 is undefined.
  return (static_cast<UINT64>(High) << 32) | Low;
}
VOID AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  // An MSR write can change memory types, so the clobber makes the compiler finish pending stores
  // first and reload values afterwards.
  __asm__ __volatile__("wrmsr"
                       :
                       : "c"(Index), "a"(static_cast<UINT32>(Value)),
                         "d"(static_cast<UINT32>(Value >> 32))
                       : "memory");
}
UINTN AsmReadCr0() {
  UINTN Value;
  __asm__ __volatile__("mov %%cr0, %0" : "=r"(Value));
  return Value;
}
UINTN AsmReadCr3() {
  UINTN Value;
  __asm__ __volatile__("mov %%cr3, %0" : "=r"(Value));
  return Value;
}
UINTN AsmReadCr4() {
  UINTN Value;
  __asm__ __volatile__("mov %%cr4, %0" : "=r"(Value));
  return Value;
}
VOID AsmWriteCr0(UINTN Value) {
  __asm__ __volatile__("mov %0, %%cr0" : : "r"(Value) : "memory");
}
// Loading CR3 switches the page tables and, even with an unchanged value, normally drops the
// non-global TLB entries.
VOID AsmWriteCr3(UINTN Value) {
  __asm__ __volatile__("mov %0, %%cr3" : : "r"(Value) : "memory");
}
VOID AsmWriteCr4(UINTN Value) {
  __asm__ __volatile__("mov %0, %%cr4" : : "r"(Value) : "memory");
}
// Writes modified cache lines back to memory before invalidating the caches, so no data is lost.
VOID AsmWbinvd() {
  __asm__ __volatile__("wbinvd" : : : "memory");
}
UINT64 AsmReadTsc() {
  UINT32 Low, High;
  // RDTSC does not wait for earlier instructions to finish, so very short measurements can be
  // blurred by reordering.
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return (static_cast<UINT64>(High) << 32) | Low;
}
UINTN AsmReadEflags() {
  UINTN Flags;
  // The flags can't be moved to a register directly, so they pass over the stack; the push and pop
  // balance.
  __asm__ __volatile__("pushfq; popq %0" : "=r"(Flags));
  return Flags;
}
VOID DisableInterrupts() {
  // The clobber keeps memory accesses that follow from being moved ahead of the point where
  // interrupts go off.
  __asm__ __volatile__("cli" : : : "memory");
}
VOID EnableInterrupts() {
  __asm__ __volatile__("sti" : : : "memory");
}
VOID CpuPause() {
  __asm__ __volatile__("pause");
}
