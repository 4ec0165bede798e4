// The platform's capsule services as a scenario sets them (UpdateCapsule for the OS, the
// OsIndicationsSupported variable, the system resource table), what the OS asks of them between
// two boots, and what a boot observed of them: the table as built and the OS's requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu::board {

// Settings of a boot.
struct CapsuleServiceSettings {
  bool UpdateCapsule = true; // the runtime services take persistent capsules
  // OsIndicationsSupported: file capsule delivery, FMP capsules and capsule result variables.
  uint64_t OsIndicationsSupported = 0x4 | 0x8 | 0x10;
  bool SystemResourceTable = true; // built from the FMP instances before exit boot services
  uint64_t MaxCapsuleSize = 32ULL * 1024 * 1024;
};

// What the OS of the boot before left through UpdateCapsule for this boot (left-by-os): each
// capsule is handed over with CAPSULE_FLAGS_PERSIST_ACROSS_RESET as its header says, after
// QueryCapsuleCapabilities, and the OS then resets with the type that call gave.
struct OsCapsuleRequests {
  std::vector<std::vector<uint8_t>> Capsules;
};

// One entry of the system resource table, decoded.
struct EsrtEntry {
  EFI_GUID FwClass{};
  uint32_t FwType = 0;
  uint32_t FwVersion = 0;
  uint32_t LowestSupportedFwVersion = 0;
  uint32_t CapsuleFlags = 0;
  uint32_t LastAttemptVersion = 0;
  uint32_t LastAttemptStatus = 0;
};

// Observations of a boot.
struct CapsuleServiceObservations {
  std::optional<uint64_t> OsIndicationsSupported; // as set, none when the boot set none
  std::vector<uint8_t> Esrt;                      // the table's bytes; empty: none built
  std::vector<EsrtEntry> EsrtEntries;
  // The OS's UpdateCapsule at the end of this boot for the next one: each call and its status.
  struct OsCall {
    std::string Call; // "QueryCapsuleCapabilities", "UpdateCapsule", "ResetSystem"
    std::string What;
    EFI_STATUS Status = 0;
  };
  std::vector<OsCall> OsCalls;
  // Capsules that reached this boot as capsule HOBs after the boot before's warm reset.
  std::vector<std::vector<uint8_t>> CapsulesCarried;
};

} // namespace emu::board
