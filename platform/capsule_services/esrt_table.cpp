// Builds the system resource table from the firmware-management instances: every descriptor of
// every instance becomes an entry (device firmware, its version, lowest supported version and
// last attempt), with the capsule flags the platform's UpdateCapsule needs.
#include "platform/capsule_services/esrt_table.h"

#include <cstring>

#include "common/firmware_services/layouts/capsule.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "platform/text/efi_text.h"

namespace emu::board {
namespace {

// The descriptors an instance reports: the size exchange, then the call with a buffer.
void AddInstance(Firmware& Core, EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp,
                 std::vector<EsrtEntry>& Entries) {
  UINTN Size = 0;
  UINT32 DescriptorVersion = 0;
  UINT8 Count = 0;
  UINTN DescriptorSize = 0;
  UINT32 PackageVersion = 0;
  CHAR16* PackageName = nullptr;
  EFI_STATUS Status = Fmp->GetImageInfo(Fmp, &Size, nullptr, &DescriptorVersion, &Count,
                                        &DescriptorSize, &PackageVersion, &PackageName);
  // A call with no buffer must fail with EFI_BUFFER_TOO_SMALL and give the size needed; any other
  // answer adds no entries. The 1 MiB limit bounds the allocation below, since the size comes from
  // the driver.
  if (Status != EFI_BUFFER_TOO_SMALL || Size == 0 || Size > 1024 * 1024) {
    return;
  }
  std::vector<uint8_t> Buffer(Size, 0);
  Status =
      Fmp->GetImageInfo(Fmp, &Size, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR*>(Buffer.data()),
                        &DescriptorVersion, &Count, &DescriptorSize, &PackageVersion, &PackageName);
  // Comes before the status check so that the name is released even when the second call failed.
  if (PackageName != nullptr && Core.BootServices() != nullptr) {
    Core.BootServices()->FreePool(PackageName);
  }
  // The stride must at least cover ImageTypeId, the class of the entry. This also rules out a zero
  // stride, which would read the first descriptor Count times.
  if (EFI_ERROR(Status) || DescriptorSize < offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageId)) {
    return;
  }
  // Steps by the reported DescriptorSize, which may differ from sizeof(D), and stops at the last
  // whole descriptor: with 250 bytes, a stride of 100 and a Count of 3, the third would end at
  // 300, so two are read.
  for (size_t I = 0; I < Count && (I + 1) * DescriptorSize <= Buffer.size(); I++) {
    EFI_FIRMWARE_IMAGE_DESCRIPTOR D{};
    // A shorter descriptor leaves the tail of D zero; a longer one loses the fields unknown here.
    std::memcpy(&D, Buffer.data() + I * DescriptorSize,
                std::min<size_t>(DescriptorSize, sizeof(D)));
    bool Known = false;
    // The first descriptor of a class wins, whether the repeat comes from this instance or a later
    // one; its versions are not merged.
    for (const auto& E : Entries) {
      Known = Known || SameGuid(E.FwClass, D.ImageTypeId);
    }
    if (Known) {
      continue;
    }
    EsrtEntry Entry;
    Entry.FwClass = D.ImageTypeId;
    Entry.FwType = ESRT_FW_TYPE_DEVICEFIRMWARE;
    Entry.FwVersion = D.Version;
    Entry.CapsuleFlags = CAPSULE_FLAGS_PERSIST_ACROSS_RESET;
    const bool Fits = DescriptorSize >= offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, HardwareInstance);
    if (DescriptorVersion >= 2 && Fits) {
      Entry.LowestSupportedFwVersion = D.LowestSupportedImageVersion;
    }
    // Below version 3 these stay zero, whatever bytes the descriptor has at their offsets.
    if (DescriptorVersion >= 3 && Fits) {
      Entry.LastAttemptVersion = D.LastAttemptVersion;
      Entry.LastAttemptStatus = D.LastAttemptStatus;
    }
    Entries.push_back(Entry);
  }
}

// Appends the low byte first, so 0x00010000 becomes 00 00 01 00.
void Put32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int I = 0; I < 4; I++) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
}

// Reverses Put32. The caller must make sure that At + 3 is inside In.
uint32_t Get32(std::span<const uint8_t> In, size_t At) {
  return In[At] | (In[At + 1] << 8) | (In[At + 2] << 16) |
         (static_cast<uint32_t>(In[At + 3]) << 24);
}

} // namespace

// Collects the entries first, because the header in front of them holds their count. With no
// instances the result is still a 16-byte header with zero counts.
std::vector<uint8_t> BuildEsrt(Firmware& Core, std::vector<EsrtEntry>* Entries) {
  Entries->clear();
  for (void* Interface : Core.FindProtocols(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID)) {
    AddInstance(Core, static_cast<EFI_FIRMWARE_MANAGEMENT_PROTOCOL*>(Interface), *Entries);
  }
  std::vector<uint8_t> Table;
  Put32(Table, static_cast<uint32_t>(Entries->size())); // FwResourceCount
  Put32(Table, static_cast<uint32_t>(Entries->size())); // FwResourceCountMax
  Put32(Table, static_cast<uint32_t>(EFI_SYSTEM_RESOURCE_TABLE_FIRMWARE_RESOURCE_VERSION));
  // The upper half of the 64-bit version field.
  Put32(Table, 0);
  for (const EsrtEntry& E : *Entries) {
    const auto* Guid = reinterpret_cast<const uint8_t*>(&E.FwClass);
    Table.insert(Table.end(), Guid, Guid + sizeof(EFI_GUID));
    // This order is the entry's layout, and DecodeEsrt reads the same fields at offsets 16 to 36.
    for (uint32_t Value : {E.FwType, E.FwVersion, E.LowestSupportedFwVersion, E.CapsuleFlags,
                           E.LastAttemptVersion, E.LastAttemptStatus}) {
      Put32(Table, Value);
    }
  }
  return Table;
}

bool DecodeEsrt(std::span<const uint8_t> Table, std::vector<EsrtEntry>* Entries) {
  Entries->clear();
  if (Table.size() < sizeof(EFI_SYSTEM_RESOURCE_TABLE)) {
    return false;
  }
  const uint32_t Count = Get32(Table, 0);
  // Dividing the space left avoids multiplying an unchecked count: 96 bytes hold (96 - 16) / 40 =
  // 2 entries, so a count of 3 is refused.
  if (Count > Get32(Table, 4) ||
      (Table.size() - sizeof(EFI_SYSTEM_RESOURCE_TABLE)) / sizeof(EFI_SYSTEM_RESOURCE_ENTRY) <
          Count) {
    return false;
  }
  for (uint32_t I = 0; I < Count; I++) {
    const size_t At = sizeof(EFI_SYSTEM_RESOURCE_TABLE) + I * sizeof(EFI_SYSTEM_RESOURCE_ENTRY);
    EsrtEntry E;
    std::memcpy(&E.FwClass, Table.data() + At, sizeof(EFI_GUID));
    E.FwType = Get32(Table, At + 16);
    E.FwVersion = Get32(Table, At + 20);
    E.LowestSupportedFwVersion = Get32(Table, At + 24);
    E.CapsuleFlags = Get32(Table, At + 28);
    E.LastAttemptVersion = Get32(Table, At + 32);
    E.LastAttemptStatus = Get32(Table, At + 36);
    Entries->push_back(E);
  }
  return true;
}

} // namespace emu::board
