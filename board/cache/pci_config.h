// Bus-0 PCI configuration reads through the memory-mapped configuration window, and the
// registers of the graphics device and the host bridge that the cache setup reads.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN PCI_CONFIG_WINDOW_BASE = 0xC0000000;

// Offset of register Register of bus 0, device Device, function Function in the window.
inline constexpr UINTN PciConfigAddress(UINTN Device, UINTN Function, UINTN Register) {
  return (Device << 15) | (Function << 12) | Register;
}

inline constexpr UINTN GRAPHICS_VENDOR_ID = PciConfigAddress(2, 0, 0x00);     // 16 bits
inline constexpr UINTN GRAPHICS_APERTURE_BASE = PciConfigAddress(2, 0, 0x18); // 64 bits
inline constexpr UINTN GRAPHICS_APERTURE_SIZE = PciConfigAddress(2, 0, 0x60); // bits 20:16
inline constexpr UINTN HOST_BRIDGE_TOUUD = PciConfigAddress(0, 0, 0xA8);      // 64 bits

// Reads Size bytes from Address (an offset into the window) with the widest aligned accesses;
// returns Size.
UINTN PciConfigReadBuffer(UINTN Address, UINTN Size, VOID* Buffer);

// The graphics aperture base (flag bits 0 to 3 cleared); FALSE when there is no graphics device
// or no aperture: a vendor ID of 0xFFFF or 0x0000 (an unclaimed window reads either), or a base
// of zero or all ones.
BOOLEAN GraphicsApertureBase(UINT64* Base);
