// A scenario: the board the drivers boot on, one description per boot, plus the variables the
// non-volatile store holds before the first boot. Scenario files and the built-in reference board
// both end up as this tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/firmware_services/efi_types.h"
#include "platform/firmware/faults.h"
#include "platform/firmware/variable_store.h"

namespace emu::board {

// One HOB of the list the earlier boot phases leave, in list order after the hand-off HOB.
struct HobSpec {
  enum Kind { Guid, Capsule } What = Guid;
  EFI_GUID Name{};           // GUID HOB: its name
  std::vector<uint8_t> Data; // GUID HOB: the bytes after the name; capsule HOB: the capsule
  // Capsule HOB: the length field; none means the size of Data. The platform places the capsule
  // in memory of its own and points the HOB's base address at it.
  std::optional<uint64_t> CapsuleLength{};
};

// When the platform installs DriversConnectedProtocol in a boot.
enum class DriversConnected {
  Never,
  BeforeLoad, // once, before either driver loads, and not again
  Once,       // once, after end of DXE
  Twice,      // twice in a row, after end of DXE
};

// Which platform protocols exist, and the component protocols a boot installs after PCI
// enumeration.
struct ProtocolSet {
  bool Smbios = true;
  bool Pcd = true;
  bool S3SaveState = true;
  bool RscHandler = true;
  bool PciEnumerationComplete = true;
  bool PxeBaseCode = false;
  std::optional<uint32_t> UndiVersion;      // an UNDI driver image with this binding version
  std::optional<std::u16string> GopVersion; // the graphics driver's version text
};

struct BootSpec {
  uint32_t SystemTableRevision = (2u << 16) | 70;
  std::vector<HobSpec> Hobs;
  std::optional<uint64_t> TscFrequencyHz; // the TSC-frequency HOB, when present
  std::map<uint64_t, uint64_t> Pcds;      // token number -> value (Booleans as 0 or 1)
  ProtocolSet Protocols;
  DriversConnected Connected = DriversConnected::Once;
  bool PmTimerRunning = true;
  std::vector<FaultRule> Faults;
  bool LoadBoardDriver = true;
  bool LoadCapsuleDriver = true;
};

struct Scenario {
  std::string Name;
  std::vector<Variable> Variables; // in the non-volatile store before the first boot
  std::vector<BootSpec> Boots;     // one per boot, in order; never empty
};

// The built-in reference board.
Scenario ReferenceBoard();

} // namespace emu::board
