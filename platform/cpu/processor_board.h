// Settings of the board's processors, graphics device and host bridge, and what a boot observed
// of them: the MTRRs of every processor after each step that changed them, the memory-attribute
// requests and the processors' rule breaches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/processor_mtrr.h"

namespace emu::board {

struct MtrrPairSetting {
  uint64_t Base = 0; // IA32_MTRR_PHYSBASEn
  uint64_t Mask = 0; // IA32_MTRR_PHYSMASKn
};

struct GraphicsSettings {
  uint16_t VendorId = 0x8086;
  uint16_t DeviceId = 0x9A49;
  uint64_t ApertureBar = 0x4000000000 | 0xC; // 64-bit prefetchable memory BAR at 0x18
  uint8_t ApertureSizeField = 1;             // bits 20:16 of 0x60: (field + 1) * 128 MiB
};

struct ProcessorBoard {
  size_t Count = 1;
  uint32_t VariableCount = 10;
  bool FixedRanges = true;
  bool WriteCombining = true;
  bool CpuidMtrr = true; // CPUID.1:EDX bit 12
  uint32_t AddressBits = 39;
  uint64_t DefType = 0xC06; // E, FE, default write-back
  // Below 4 GiB, [3 GiB, 4 GiB) is MMIO: uncacheable.
  std::vector<MtrrPairSetting> Pairs{{0xC0000000, 0x7FC0000800}};
  bool MpServices = true;
  bool RefuseWriteCombining = false;                             // SetMemoryAttributes refuses WC
  std::optional<GraphicsSettings> Graphics = GraphicsSettings{}; // at PCI 0:2.0
  std::optional<uint64_t> Touud = 0x480000000;                   // host bridge 0:0.0, 0xA8; 18 GiB
  size_t SharedArgumentBytes = 608; // bytes of a procedure's argument checked unchanged
};

// The MTRRs of one processor at one point: (MSR, value) in DEF_TYPE, fixed, pair order.
struct MtrrSnapshot {
  std::string After; // the step after which they were seen
  size_t Processor = 0;
  std::vector<std::pair<uint32_t, uint64_t>> Values;
  std::vector<TypedSpan> Map;
};

struct MemoryAttributeRequest {
  uint64_t Base = 0;
  uint64_t Length = 0;
  uint64_t Attributes = 0;
  uint64_t Status = 0;
};

struct ProcessorObservations {
  std::vector<MtrrSnapshot> Changes; // after every step that changed a processor's MTRRs
  std::vector<MtrrSnapshot> Final;   // every processor at the end of the boot
  std::vector<MemoryAttributeRequest> AttributeRequests;
  size_t ApStartups = 0;
};

} // namespace emu::board
