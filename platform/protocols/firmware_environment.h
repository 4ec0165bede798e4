// Binds the platform protocols to the firmware core: its trace, boot services, fault plan, TPL
// and the buffers it knows (pool and page allocations, the HOB list), and installs them.
#pragma once

#include "platform/firmware/firmware.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

ProtocolEnvironment EnvironmentOf(Firmware& Boot);

// Installs a protocol interface on a new handle; the handle is written when asked for.
EFI_STATUS InstallOnNewHandle(Firmware& Boot, const EFI_GUID& Guid, void* Interface,
                              EFI_HANDLE* Handle = nullptr);

} // namespace emu
