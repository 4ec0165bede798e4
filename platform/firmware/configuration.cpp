// The configuration table, and the HOB list installed in it.
#include "platform/firmware/core.h"

#include <cstring>

#include "common/firmware_services/efi_hob.h"

namespace emu {

EFI_STATUS Core::InstallConfigurationTable(const EFI_GUID* Guid, void* Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = ConfigTable.begin();
  while (Found != ConfigTable.end() && !SameGuid(Found->VendorGuid, *Guid)) {
    ++Found;
  }
  if (Table == nullptr) {
    if (Found == ConfigTable.end()) {
      return EFI_NOT_FOUND;
    }
    ConfigTable.erase(Found);
  } else if (Found != ConfigTable.end()) {
    Found->VendorTable = Table;
  } else {
    ConfigTable.push_back({*Guid, Table});
  }
  SystemTable.NumberOfTableEntries = ConfigTable.size();
  SystemTable.ConfigurationTable = ConfigTable.empty() ? nullptr : ConfigTable.data();
  UpdateTableCrc();
  TraceRecord Record;
  Record.Kind = TraceKind::ConfigurationTable;
  Record.Service = "InstallConfigurationTable";
  Record.Guid = *Guid;
  Record.Value = reinterpret_cast<uint64_t>(Table);
  Log.Add(std::move(Record));
  return EFI_SUCCESS;
}

void* Core::FindConfigurationTable(const EFI_GUID& Guid) const {
  for (const auto& Entry : ConfigTable) {
    if (SameGuid(Entry.VendorGuid, Guid)) {
      return Entry.VendorTable;
    }
  }
  return nullptr;
}

// Copies the list into 8-byte aligned firmware memory; a leading hand-off HOB gets the address
// of the end HOB in EfiEndOfHobList (the builder leaves the offset there).
void Core::InstallHobList(const std::vector<uint8_t>& Bytes) {
  HobSize = Bytes.size();
  HobCopy.assign((Bytes.size() + 7) / 8, 0);
  std::memcpy(HobCopy.data(), Bytes.data(), Bytes.size());
  auto* Base = reinterpret_cast<uint8_t*>(HobCopy.data());
  if (HobSize >= sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    auto* Handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(Base);
    if (Handoff->Header.HobType == EFI_HOB_TYPE_HANDOFF && Handoff->EfiEndOfHobList < HobSize) {
      Handoff->EfiEndOfHobList += reinterpret_cast<uint64_t>(Base);
    }
  }
  InstallConfigurationTable(&EFI_HOB_LIST_GUID, Base);
}

} // namespace emu
