// An SMBIOS protocol that keeps a copy of each record added, as a real one does.
#pragma once

#include <cstdint>
#include <vector>

#include "common/firmware_services/protocols/smbios.h"

namespace fake {

struct Smbios {
  EFI_SMBIOS_PROTOCOL Protocol{};
  std::vector<std::vector<uint8_t>> Records;
  std::vector<EFI_SMBIOS_HANDLE> HandlesPassedIn;
  int AddsWithProducer = 0;

  Smbios();
  static Smbios* Of(EFI_SMBIOS_PROTOCOL* This);
};

} // namespace fake
