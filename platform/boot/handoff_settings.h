// What the earlier boot phases hand over in one boot: the HOB list after the hand-off HOB and
// the TSC-frequency HOB.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu::board {

// One HOB of the list the earlier boot phases leave, in list order after the hand-off HOB.
struct HobSpec {
  enum Kind { Guid, Capsule, Raw } What = Guid;
  EFI_GUID Name{}; // GUID HOB: its name
  // GUID HOB: the bytes after the name; capsule HOB: the capsule; raw HOB: the whole record,
  // header included, taken as it stands
  std::vector<uint8_t> Data;
  // Capsule HOB: the length field; none means the size of Data. The platform places the capsule
  // in memory of its own and points the HOB's base address at it.
  std::optional<uint64_t> CapsuleLength{};
};

struct HandoffSettings {
  std::vector<HobSpec> Hobs;
  std::optional<uint64_t> TscFrequencyHz; // the TSC-frequency HOB, when present
  bool HobList = true;                    // false: the configuration table holds no HOB list at all
};

// What the boot was handed: the HOB list as installed (empty when there was none).
struct HobListSeen {
  bool Present = false;
  std::vector<uint8_t> Bytes;
};

} // namespace emu::board
