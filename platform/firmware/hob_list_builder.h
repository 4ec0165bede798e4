// Builds a PI HOB list as earlier boot phases leave it: the hand-off HOB first, then GUID and
// capsule HOBs in the order added, then the end HOB; every record 8-byte aligned.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/firmware_services/efi_hob.h"

namespace emu {

class HobListBuilder {
public:
  HobListBuilder& AddGuid(const EFI_GUID& Name, std::span<const uint8_t> Data);
  HobListBuilder& AddCapsule(EFI_PHYSICAL_ADDRESS Base, uint64_t Length);
  // Any other record, header included; its length field is taken as given (for malformed lists).
  HobListBuilder& AddRaw(std::span<const uint8_t> Record);

  // The list. EfiEndOfHobList holds the offset of the end HOB from the list start; the firmware
  // turns it into an address when it installs the list.
  std::vector<uint8_t> Build() const;

private:
  std::vector<uint8_t> mBody;
};

} // namespace emu
