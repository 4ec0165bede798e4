// The one allocation the board driver keeps past its callback on purpose: at ready to boot it
// reserves the hardware error record of the first information type (200 CPER bytes plus the
// record's DataOffset) for exit boot services, where nothing may be allocated or freed. When a
// failed call keeps exit boot services from writing it, the block stays with the OS, which
// reclaims boot-services memory; the sweeps accept exactly that block.
#pragma once

#include <cstdint>
#include <string>

#include "platform/firmware/trace.h"

namespace documented {

// On the reference board the first-type record's device text is "PciRoot(0x0)": 12 characters,
// 26 bytes with the NUL, so DataOffset is 28 + 26 and the reservation 200 + 54 bytes.
inline constexpr uint64_t kReferenceBoardReservation = 254;

inline bool IsHwErrReservation(const emu::TraceRecord& R) {
  return (R.Kind == emu::TraceKind::PoolLeftOver || R.Kind == emu::TraceKind::PoolLeak) &&
         R.Origin.Image == "BoardInitDxe" &&
         R.Origin.Callback.find("PtdtReadyToBoot") != std::string::npos &&
         R.Size == kReferenceBoardReservation &&
         (R.Kind == emu::TraceKind::PoolLeak || R.Value == 1);
}

} // namespace documented
