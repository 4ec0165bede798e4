// Configuration space of bus-0 devices through the memory-mapped window at 0xC0000000, and the
// test for a function that is not there.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN PCI_ECAM_BASE = 0xC0000000;

constexpr UINTN PciBus0ConfigAddress(UINTN Device, UINTN Function, UINTN Offset) {
  return PCI_ECAM_BASE + (Device << 15) + (Function << 12) + Offset;
}

inline constexpr UINTN PCI_VENDOR_DEVICE_OFFSET = 0x00;
inline constexpr UINTN PCI_COMMAND_OFFSET = 0x04;
inline constexpr UINTN PCI_SUB_CLASS_OFFSET = 0x0A;
inline constexpr UINTN PCI_BASE_CLASS_OFFSET = 0x0B;
inline constexpr UINTN PCI_BAR0_OFFSET = 0x10;

// An empty slot reads all ones; on many machines an unclaimed window reads zero instead.
constexpr BOOLEAN PciFunctionAbsent(UINT32 VendorDevice) {
  return VendorDevice == 0xFFFFFFFF || VendorDevice == 0;
}

// A memory base is absent when its address bits (Mask) are all clear or all set.
constexpr BOOLEAN PciMemoryBaseAbsent(UINT32 Bar, UINT32 Mask) {
  return (Bar & Mask) == 0 || (Bar & Mask) == Mask;
}
