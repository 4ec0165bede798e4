// The board's fixed hardware addresses: I/O ports and memory-mapped windows the drivers reach
// directly. Each device model claims its range from here.
#pragma once

#include <cstdint>

namespace emu {

inline constexpr uint16_t kPostCodePort = 0x80;
inline constexpr uint16_t kAcpiPm1EventPort = 0x1800; // ACPI PM1 event block (status, enable)
inline constexpr uint16_t kAcpiPmTimerPort = 0x1808;  // 24-bit ACPI power-management timer
inline constexpr uint16_t kAcpiSmiControlPort = 0x1830;

// Memory-mapped windows; their device models are added as the drivers need them.
inline constexpr uint64_t kPciConfigWindowBase = 0xC0000000; // PCI configuration, bus 0
inline constexpr uint64_t kPciConfigWindowSize = 0x10000000; // 256 buses of 1 MiB
inline constexpr uint64_t kPmcBase = 0xFE000000;             // power-management controller
inline constexpr uint64_t kPmcSize = 0x10000;

} // namespace emu
