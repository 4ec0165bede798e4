// The firmware and platform protocols of one boot: the system table's revision, PCDs, which
// platform protocols exist, the component protocols installed later, and the PM timer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/firmware_services/efi_time.h"

namespace emu::board {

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
  uint8_t SmbiosMajor = 3; // the version the SMBIOS protocol reports
  uint8_t SmbiosMinor = 2;
  bool Pcd = true;
  bool S3SaveState = true;
  bool RscHandler = true;
  bool PciEnumerationComplete = true;
  bool PxeBaseCode = false;
  std::optional<uint32_t> UndiVersion;      // an UNDI driver image with this binding version
  std::optional<std::u16string> GopVersion; // the graphics driver's version text
};

struct PlatformSettings {
  uint32_t SystemTableRevision = (2u << 16) | 70;
  std::map<uint64_t, uint64_t> Pcds; // token number -> value (Booleans as 0 or 1)
  ProtocolSet Protocols;
  DriversConnected Connected = DriversConnected::Once;
  bool PmTimerRunning = true;
  bool PmTimerStuck = false; // running is false: the timer keeps its start count, not all ones
  // An unclaimed PCI function reads all zeros instead of all ones, as some chipsets' windows do.
  bool PciUnclaimedReadsZero = false;
  // What the real-time clock reads at the start of the boot; none: the firmware's default.
  std::optional<EFI_TIME> StartTime;
};

} // namespace emu::board
