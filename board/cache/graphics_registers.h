// The registers of the graphics device and the host bridge that the cache setup reads through
// the PCI configuration window.
#pragma once

#include "board/pci/pci_config.h"

inline constexpr UINTN GRAPHICS_VENDOR_ID = PciConfigAddress(2, 0, 0x00);     // 16 bits
inline constexpr UINTN GRAPHICS_APERTURE_BASE = PciConfigAddress(2, 0, 0x18); // 64 bits
inline constexpr UINTN GRAPHICS_APERTURE_SIZE = PciConfigAddress(2, 0, 0x60); // bits 20:16
inline constexpr UINTN HOST_BRIDGE_TOUUD = PciConfigAddress(0, 0, 0xA8);      // 64 bits

// The graphics aperture base (flag bits 0 to 3 cleared); FALSE when there is no graphics device
// or no aperture: a vendor ID of 0xFFFF or 0x0000 (an unclaimed window reads either), or a base
// of zero or all ones.
BOOLEAN GraphicsApertureBase(UINT64* Base);
