// Ends a boot whose driver spins on the machine forever, so that a wait with no end (a poll of a
// stopped timer) fails the boot instead of hanging the host.
#pragma once

#include <cstdint>

#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"

namespace emu {

inline constexpr uint64_t kRunawayLimitNs = 10'000'000'000; // ten seconds of virtual time
inline constexpr const char* kRunawayService = "busy-wait watchdog";

// The boot ends as at a power loss at the service named kRunawayService, status EFI_TIMEOUT.
void EndBootOnRunaway(Machine& Hardware, Firmware& Boot, uint64_t LimitNs = kRunawayLimitNs);

} // namespace emu
