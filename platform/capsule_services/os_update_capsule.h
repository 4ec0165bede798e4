// The operating system's side of a capsule update at run time, as the platform plays it at the end
// of a boot: QueryCapsuleCapabilities, UpdateCapsule with a scatter-gather list, then ResetSystem
// with the reset type the query gave, all through the runtime-services table.
#pragma once

#include <vector>

#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/firmware/firmware.h"

namespace emu::board {

// Makes the calls; run it inside Core.Run, since the reset ends the boot. Each call goes into
// Calls before it is made, its status after (a call that ends the boot keeps EFI_ABORTED).
void OsUpdateCapsule(Firmware& Core, const OsCapsuleRequests& Requests,
                     std::vector<CapsuleServiceObservations::OsCall>& Calls);

} // namespace emu::board
