// The cache tests' machine of processors and configuration window.
#include "tests/unit/cache/fake_cpu.h"

#include <cstdio>

namespace cache_test {
namespace {

// Stands in for the hardware through a table of functions that the constructor attaches and the
// destructor detaches. Each function gets the FakeCpu back as its context; register, flush and
// interrupt-flag functions act on the processor that Current selects, while configuration reads
// and CPUID use state shared by all processors. Writes to processor state take effect and are also
// logged as text in order, so a test can check the sequence. Port access and MMIO writes do
// nothing.
FakeCpu& M(VOID* Context) {
  return *static_cast<FakeCpu*>(Context);
}
Processor& P(VOID* Context) {
  return M(Context).Cpus.at(M(Context).Current);
}
std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%llx", static_cast<unsigned long long>(Value));
  return Text;
}

UINT64 IoRead(VOID*, UINT16, UINT8) {
  return 0;
}
VOID IoWrite(VOID*, UINT16, UINT8, UINT64) {}
UINT64 MmioRead(VOID* Context, UINTN Address, UINT8 Width) {
  M(Context).MmioReads.emplace_back(Address, Width);
  UINT64 Value = 0;
  for (unsigned Byte = 0; Byte < Width; ++Byte) {
    // Bytes never set read as 0xFF: after SetConfig(0x10, 0x1234, 2), a 4-byte read at 0xC0000010
    // gives 0xFFFF1234. An address below the window wraps to a huge offset and reads the same way.
    auto Found = M(Context).Config.find(Address - 0xC0000000 + Byte);
    UINT64 Part = Found == M(Context).Config.end() ? 0xFF : Found->second;
    Value |= Part << (8 * Byte);
  }
  return Value;
}
VOID MmioWrite(VOID*, UINTN, UINT8, UINT64) {}
VOID Cpuid(VOID* Context, UINT32 Leaf, UINT32, UINT32 Registers[4]) {
  Registers[0] = Registers[1] = Registers[2] = Registers[3] = 0;
  if (Leaf == 1) {
    // EDX bit 12 of leaf 1 reports MTRR support.
    Registers[3] = M(Context).CpuidMtrr ? (1u << 12) : 0;
  } else if (Leaf == 0x80000000) {
    Registers[0] = M(Context).MaxExtendedLeaf;
  } else if (Leaf == 0x80000008 && M(Context).MaxExtendedLeaf >= 0x80000008) {
    // Physical width in the low byte, linear width in the next: 39 gives 0x3027. Without this leaf
    // the registers stay zero.
    Registers[0] = M(Context).AddressWidth | (48u << 8);
  }
}
UINT64 ReadMsr(VOID* Context, UINT32 Index) {
  auto& Msrs = P(Context).Msrs;
  auto Found = Msrs.find(Index);
  return Found == Msrs.end() ? 0 : Found->second;
}
VOID WriteMsr(VOID* Context, UINT32 Index, UINT64 Value) {
  Processor& Cpu = P(Context);
  uint64_t Vcnt = Cpu.Msrs[0xFE] & 0xFF;
  // With 10 pairs, 0x200 to 0x213 are valid; 0x214 gives 0x14 / 2 = 10 and is noted. The write is
  // still stored and logged, so a test has to check WritesBeyondPairs itself.
  if (Index >= 0x200 && Index < 0x200 + 2 * 128 && (Index - 0x200) / 2 >= Vcnt) {
    Cpu.WritesBeyondPairs.push_back(Index);
  }
  Cpu.Msrs[Index] = Value;
  Cpu.Writes.push_back("msr " + Hex(Index) + "=" + Hex(Value));
}
UINTN ReadCr(VOID* Context, UINT8 Number) {
  Processor& Cpu = P(Context);
  // Any number other than 0 or 3 means CR4.
  return Number == 0 ? Cpu.Cr0 : Number == 3 ? Cpu.Cr3 : Cpu.Cr4;
}
VOID WriteCr(VOID* Context, UINT8 Number, UINTN Value) {
  Processor& Cpu = P(Context);
  (Number == 0 ? Cpu.Cr0 : Number == 3 ? Cpu.Cr3 : Cpu.Cr4) = Value;
  Cpu.Writes.push_back("cr" + std::to_string(Number) + "=" + Hex(Value));
}
VOID Wbinvd(VOID* Context) {
  P(Context).Writes.push_back("wbinvd");
}
UINT64 ReadTsc(VOID*) {
  return 0;
}
UINTN ReadEflags(VOID* Context) {
  // Bit 9 is the interrupt flag; bit 1 always reads as set.
  return P(Context).InterruptsEnabled ? 0x202 : 0x2;
}
VOID SetInterruptFlag(VOID* Context, BOOLEAN Enabled) {
  P(Context).InterruptsEnabled = Enabled;
  P(Context).Writes.push_back(Enabled ? "sti" : "cli");
}
VOID Pause(VOID*) {}

} // namespace

FakeCpu::FakeCpu(unsigned Vcnt, unsigned Width, unsigned Processors)
    : Cpus(Processors), AddressWidth(Width) {
  // Filled by position, so the order must follow the fields of HOST_MACHINE.
  Table = {this,    IoRead, IoWrite, MmioRead,   MmioWrite,        Cpuid, ReadMsr, WriteMsr, ReadCr,
           WriteCr, Wbinvd, ReadTsc, ReadEflags, SetInterruptFlag, Pause};
  // The low byte is the pair count and bit 8 reports fixed ranges.
  SetMsr(0xFE, Vcnt | (1u << 8));
  SetMsr(0x2FF, 0xC06); // enabled, fixed enabled, WB default
  HostMachineAttach(&Table);
}

FakeCpu::~FakeCpu() {
  HostMachineAttach(nullptr);
}

void FakeCpu::SetMsr(uint32_t Index, uint64_t Value) {
  for (Processor& Cpu : Cpus) {
    // Stored directly and not through WriteMsr, so a test's own setup stays out of Writes.
    Cpu.Msrs[Index] = Value;
  }
}

void FakeCpu::SetPair(unsigned N, uint64_t Base, uint64_t Mask) {
  // Base and mask registers alternate: pair 3 is 0x206 and 0x207.
  SetMsr(0x200 + 2 * N, Base);
  SetMsr(0x201 + 2 * N, Mask);
}

void FakeCpu::SetConfig(uint64_t Offset, uint64_t Value, unsigned Width) {
  for (unsigned Byte = 0; Byte < Width; ++Byte) {
    Config[Offset + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  }
}

} // namespace cache_test
