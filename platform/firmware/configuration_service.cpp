// The configuration table, and the HOB list installed in it.
#include "platform/firmware/configuration_service.h"

#include "platform/firmware/core.h"

#include <cstring>

#include "common/firmware_services/efi_hob.h"

namespace emu {

// Holds the vendor tables as a vector of GUID and pointer pairs and publishes that vector through
// the system table. Changes go through Install, which finds the GUID by a linear search and then
// erases, overwrites or appends; Find searches the same way. InstallHobList puts its own aligned
// copy of the HOB list into that vector, so it is found by GUID like the other tables.
EFI_STATUS ConfigurationService::Install(const EFI_GUID* Guid, void* Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = mEntries.begin();
  while (Found != mEntries.end() && !SameGuid(Found->VendorGuid, *Guid)) {
    ++Found;
  }
  if (Table == nullptr) {
    if (Found == mEntries.end()) {
      return EFI_NOT_FOUND;
    }
    mEntries.erase(Found);
  } else if (Found != mEntries.end()) {
    Found->VendorTable = Table;
  } else {
    mEntries.push_back({*Guid, Table});
  }
  // An append may move the vector's storage, so address and count are published again before the
  // CRC is renewed.
  mCore.SystemTable.NumberOfTableEntries = mEntries.size();
  mCore.SystemTable.ConfigurationTable = mEntries.empty() ? nullptr : mEntries.data();
  mCore.UpdateTableCrc();
  TraceRecord Record;
  Record.Kind = TraceKind::ConfigurationTable;
  Record.Service = "InstallConfigurationTable";
  Record.Guid = *Guid;
  Record.Value = reinterpret_cast<uint64_t>(Table);
  mCore.Log.Add(std::move(Record));
  return EFI_SUCCESS;
}

void* ConfigurationService::Find(const EFI_GUID& Guid) const {
  for (const auto& Entry : mEntries) {
    if (SameGuid(Entry.VendorGuid, Guid)) {
      return Entry.VendorTable;
    }
  }
  return nullptr;
}

// Copies the list into 8-byte aligned firmware memory; a leading hand-off HOB gets the address
// of the end HOB in EfiEndOfHobList (the builder leaves the offset there).
void ConfigurationService::InstallHobList(const std::vector<uint8_t>& Bytes) {
  mHobSize = Bytes.size();
  // Rounds up to whole words: 20 bytes take 3 words, the last 4 bytes zero, while mHobSize stays
  // 20.
  mHobCopy.assign((Bytes.size() + 7) / 8, 0);
  std::memcpy(mHobCopy.data(), Bytes.data(), Bytes.size());
  auto* Base = reinterpret_cast<uint8_t*>(mHobCopy.data());
  if (mHobSize >= sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    auto* Handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(Base);
    // An offset at or past the end of the list is left as it is.
    if (Handoff->Header.HobType == EFI_HOB_TYPE_HANDOFF && Handoff->EfiEndOfHobList < mHobSize) {
      Handoff->EfiEndOfHobList += reinterpret_cast<uint64_t>(Base);
    }
  }
  Install(&EFI_HOB_LIST_GUID, Base);
}

std::span<const uint8_t> ConfigurationService::HobList() const {
  return {reinterpret_cast<const uint8_t*>(mHobCopy.data()), mHobSize};
}

} // namespace emu
