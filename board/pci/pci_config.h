// Bus-0 PCI configuration space through the memory-mapped window at 0xC0000000, the registers the
// board driver reads there, and the tests for a function or memory base that is not there.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN PCI_CONFIG_WINDOW_BASE = 0xC0000000;

// Offset of register Register of bus 0, device Device, function Function in the window.
inline constexpr UINTN PciConfigAddress(UINTN Device, UINTN Function, UINTN Register) {
  return (Device << 15) | (Function << 12) | Register;
}
// The same register's memory address.
inline constexpr UINTN PciBus0ConfigAddress(UINTN Device, UINTN Function, UINTN Register) {
  return PCI_CONFIG_WINDOW_BASE + PciConfigAddress(Device, Function, Register);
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

// Reads Size bytes from Address (an offset into the window) with the widest aligned accesses;
// returns Size.
UINTN PciConfigReadBuffer(UINTN Address, UINTN Size, VOID* Buffer);
