// The platform's milestone protocols: interfaces whose only meaning is their installation. Each
// helper installs one on a new handle, as the platform component that owns the milestone would;
// the boot timeline decides when.
#pragma once

#include "common/firmware_services/protocols/platform_signals.h"
#include "platform/firmware/firmware.h"

namespace emu {

// Drivers, consoles and mass storage are connected.
EFI_STATUS InstallDriversConnected(Firmware& Boot, EFI_HANDLE* Handle = nullptr);
// The PCI bus driver has finished enumeration.
EFI_STATUS InstallPciEnumerationComplete(Firmware& Boot, EFI_HANDLE* Handle = nullptr);
// Any other milestone protocol, with no interface of its own.
EFI_STATUS InstallMilestone(Firmware& Boot, const EFI_GUID& Protocol, EFI_HANDLE* Handle = nullptr);

} // namespace emu
