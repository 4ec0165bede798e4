// The configuration-table part of the firmware core: the system table's list of vendor tables,
// and the HOB list the boot starts with, installed in it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/firmware_services/efi_system_table.h"

namespace emu {

class Core;

class ConfigurationService {
public:
  explicit ConfigurationService(Core& Owner) : mCore(Owner) {}

  // Adds, replaces or (Table null) removes the entry of Guid; keeps the system table in step.
  EFI_STATUS Install(const EFI_GUID* Guid, void* Table);
  void* Find(const EFI_GUID& Guid) const;
  void InstallHobList(const std::vector<uint8_t>& Bytes);
  std::span<const uint8_t> HobList() const; // the installed copy

private:
  Core& mCore;
  std::vector<EFI_CONFIGURATION_TABLE> mEntries;
  std::vector<uint64_t> mHobCopy; // 8-byte aligned
  size_t mHobSize = 0;
};

} // namespace emu
