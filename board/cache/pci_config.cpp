// Bus-0 configuration reads through the memory-mapped window, and the graphics aperture base.
#include "board/cache/pci_config.h"

#include "common/base/memory.h"
#include "common/hardware/hardware.h"

// Reads configuration registers through memory-mapped accesses and derives the aperture base from
// them. PciConfigReadBuffer climbs to a 4-byte boundary, reads whole 32-bit values, then finishes
// with the smaller remainder; GraphicsApertureBase calls it for the vendor ID before it reads the
// base.
UINTN PciConfigReadBuffer(UINTN Address, UINTN Size, VOID* Buffer) {
  UINT8* Out = static_cast<UINT8*>(Buffer);
  UINTN Remaining = Size;
  // Seven bytes from offset 1 are read as a byte at 1, 16 bits at 2 and 32 bits at 4.
  if (Remaining >= 1 && (Address & 1) != 0) {
    *Out = MmioRead8(PCI_CONFIG_WINDOW_BASE + Address);
    Address += 1;
    Out += 1;
    Remaining -= 1;
  }
  if (Remaining >= 2 && (Address & 3) != 0) {
    UINT16 Value = MmioRead16(PCI_CONFIG_WINDOW_BASE + Address);
    CopyMem(Out, &Value, 2);
    Address += 2;
    Out += 2;
    Remaining -= 2;
  }
  while (Remaining >= 4) {
    UINT32 Value = MmioRead32(PCI_CONFIG_WINDOW_BASE + Address);
    CopyMem(Out, &Value, 4);
    Address += 4;
    Out += 4;
    Remaining -= 4;
  }
  if (Remaining >= 2) {
    UINT16 Value = MmioRead16(PCI_CONFIG_WINDOW_BASE + Address);
    CopyMem(Out, &Value, 2);
    Address += 2;
    Out += 2;
    Remaining -= 2;
  }
  if (Remaining == 1) {
    *Out = MmioRead8(PCI_CONFIG_WINDOW_BASE + Address);
  }
  return Size;
}

BOOLEAN GraphicsApertureBase(UINT64* Base) {
  UINT16 VendorId = 0;
  PciConfigReadBuffer(GRAPHICS_VENDOR_ID, sizeof(VendorId), &VendorId);
  if (VendorId == 0xFFFF || VendorId == 0x0000) {
    return FALSE;
  }
  UINT64 Register = 0;
  PciConfigReadBuffer(GRAPHICS_APERTURE_BASE, sizeof(Register), &Register);
  // A register with only flag bits set, such as 0xC, also counts as no aperture, and Base is left
  // untouched.
  if ((Register & ~0xFULL) == 0 || Register == ~0ULL) {
    return FALSE;
  }
  *Base = Register & ~0xFULL;
  return TRUE;
}
