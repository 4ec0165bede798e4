// A small machine of processors for the cache tests: CPUID, MSRs, control registers, the
// interrupt flag and cache flushes per processor, with every write recorded in order, and a
// bus-0 configuration window of bytes that records each read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/hardware/host_machine.h"

namespace cache_test {

struct Processor {
  std::map<uint32_t, uint64_t> Msrs;
  uint64_t Cr0 = 0x80000011, Cr3 = 0x1000, Cr4 = 0x6F8; // paging on, PGE set
  bool InterruptsEnabled = true;
  std::vector<std::string> Writes;         // "cr0=...", "msr 2ff=...", "wbinvd", "cli", ...
  std::vector<uint32_t> WritesBeyondPairs; // variable-pair MSRs written at or above VCNT
};

class FakeCpu {
public:
  // A processor with MTRRs (VCNT pairs, fixed ranges) and a physical address width.
  explicit FakeCpu(unsigned Vcnt = 10, unsigned Width = 39, unsigned Processors = 1);
  ~FakeCpu();
  FakeCpu(const FakeCpu&) = delete;
  FakeCpu& operator=(const FakeCpu&) = delete;

  Processor& Cpu(unsigned Index = 0) { return Cpus.at(Index); }
  // Sets a register on every processor.
  void SetMsr(uint32_t Index, uint64_t Value);
  void SetPair(unsigned N, uint64_t Base, uint64_t Mask);
  // Configuration bytes at Offset of the window (little-endian).
  void SetConfig(uint64_t Offset, uint64_t Value, unsigned Width);

  HOST_MACHINE Table{};
  std::vector<Processor> Cpus;
  unsigned Current = 0;
  bool CpuidMtrr = true;
  uint32_t MaxExtendedLeaf = 0x80000008;
  uint32_t AddressWidth;
  std::map<uint64_t, uint8_t> Config;                   // by window offset; absent bytes read 0xFF
  std::vector<std::pair<uint64_t, unsigned>> MmioReads; // (address, width)
};

} // namespace cache_test
