// Installation of the milestone protocols.
#include "platform/protocols/milestones.h"

#include "platform/protocols/firmware_environment.h"

namespace emu {

// Signals a boot milestone by installing its GUID with a null interface on a new handle; the two
// named helpers only choose the GUID, and the installation status goes back unchanged.
EFI_STATUS InstallMilestone(Firmware& Boot, const EFI_GUID& Protocol, EFI_HANDLE* Handle) {
  return InstallOnNewHandle(Boot, Protocol, nullptr, Handle);
}

EFI_STATUS InstallDriversConnected(Firmware& Boot, EFI_HANDLE* Handle) {
  return InstallMilestone(Boot, DriversConnectedProtocol, Handle);
}

EFI_STATUS InstallPciEnumerationComplete(Firmware& Boot, EFI_HANDLE* Handle) {
  return InstallMilestone(Boot, EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID, Handle);
}

} // namespace emu
