// The TPM 1.2 commands the platform's firmware sends: startup, SHA-1 through the TPM's own
// hash engine (with or without a PCR extend) and PCR reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/tpm/tpm_device.h"

namespace emu {

class Tpm12Client {
public:
  explicit Tpm12Client(TpmDevice& Device) : mDevice(Device) {}

  // TPM_Startup(ST_CLEAR). The return code.
  uint32_t Startup();
  // SHA-1 of Data, and PCR Pcr extended with it when given. None when a command failed.
  std::optional<std::vector<uint8_t>> Sha1(std::span<const uint8_t> Data,
                                           std::optional<uint32_t> Pcr);
  // Extends PCR Pcr with a digest the caller made; the new value, or none.
  std::optional<std::vector<uint8_t>> Extend(uint32_t Pcr, std::span<const uint8_t> Digest);
  std::optional<std::vector<uint8_t>> ReadPcr(uint32_t Pcr);

private:
  std::vector<uint8_t> Run(std::vector<uint8_t> Command, uint32_t* ReturnCode);

  TpmDevice& mDevice;
};

} // namespace emu
