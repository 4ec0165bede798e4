// The graphics aperture base, from the graphics device's configuration registers.
#include "board/cache/graphics_registers.h"

BOOLEAN GraphicsApertureBase(UINT64* Base) {
  UINT16 VendorId = 0;
  PciConfigReadBuffer(GRAPHICS_VENDOR_ID, sizeof(VendorId), &VendorId);
  if (VendorId == 0xFFFF || VendorId == 0x0000) {
    return FALSE;
  }
  UINT64 Register = 0;
  PciConfigReadBuffer(GRAPHICS_APERTURE_BASE, sizeof(Register), &Register);
  if ((Register & ~0xFULL) == 0 || Register == ~0ULL) {
    return FALSE;
  }
  *Base = Register & ~0xFULL;
  return TRUE;
}
