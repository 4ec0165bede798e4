// The TPM 2.0 commands the platform's firmware sends: startup, PCR bank allocation, event
// sequences (hash, extend and report the digests of every bank at once) and PCR reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/firmware_services/layouts/tcg.h"
#include "platform/tpm/tpm_device.h"

namespace emu {

struct TpmDigest {
  TPM_ALG_ID Algorithm = 0;
  std::vector<uint8_t> Bytes;
};

inline constexpr uint32_t kTpmPcrCount = 24;

class Tpm2Client {
public:
  explicit Tpm2Client(TpmDevice& Device) : mDevice(Device) {}

  // TPM2_Startup(CLEAR): every PCR back to its reset value. The response code.
  uint32_t Startup();
  // The banks the TPM has PCRs allocated in, in the TPM's order.
  std::vector<TPM_ALG_ID> AllocatedBanks();
  // The banks the TPM implements, allocated or not.
  std::vector<TPM_ALG_ID> ImplementedBanks();
  // TPM_PT_MANUFACTURER: four ASCII characters as a big-endian u32; 0 when unknown.
  uint32_t Manufacturer();
  // TPM2_PCR_Allocate with the platform hierarchy's empty authorisation: all 24 PCRs in the
  // given banks, none in the others. Takes effect at the next power-on.
  bool Allocate(std::span<const TPM_ALG_ID> Banks);
  // Hashes Data in every allocated bank and extends PCR Pcr with the digests (no PCR when
  // Pcr is empty), through an event sequence. The digests, or none when a command failed.
  std::optional<std::vector<TpmDigest>> HashAndExtend(std::optional<uint32_t> Pcr,
                                                      std::span<const uint8_t> Data);
  // PCRs 0 to 23 of one bank, as few TPM2_PCR_Read commands as the TPM allows (it answers at
  // most eight digests each); a PCR the TPM did not give is empty.
  std::vector<std::vector<uint8_t>> ReadBank(TPM_ALG_ID Bank);

private:
  std::vector<uint8_t> Run(std::vector<uint8_t> Command, uint32_t* ResponseCode);
  // The PCR selections of TPM2_GetCapability(TPM_CAP_PCRS): bank and whether any PCR is in it.
  std::vector<std::pair<TPM_ALG_ID, bool>> PcrSelections();

  TpmDevice& mDevice;
};

} // namespace emu
