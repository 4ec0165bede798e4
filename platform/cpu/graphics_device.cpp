// Reset values of the graphics device and host bridge configuration spaces.
#include "platform/cpu/graphics_device.h"

namespace emu {

GraphicsDevice::GraphicsDevice(const board::GraphicsSettings& Settings) {
  Set16(0x00, Settings.VendorId);
  Set16(0x02, Settings.DeviceId);
  Set16(0x0A, 0x0300); // display controller, VGA compatible
  Set32(0x18, static_cast<uint32_t>(Settings.ApertureBar));
  Set32(0x1C, static_cast<uint32_t>(Settings.ApertureBar >> 32));
  Set32(0x60, static_cast<uint32_t>(Settings.ApertureSizeField & 0x1F) << 16);
}

HostBridge::HostBridge(uint64_t Touud) {
  Set16(0x00, 0x8086);
  Set16(0x02, 0x4660);
  Set16(0x0A, 0x0600);                           // host bridge
  Set32(0xA8, static_cast<uint32_t>(Touud) | 1); // bit 0: lock
  Set32(0xAC, static_cast<uint32_t>(Touud >> 32));
}

} // namespace emu
