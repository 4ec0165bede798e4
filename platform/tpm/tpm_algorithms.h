// The hash algorithms a TPM 2.0 bank may use: identifier, name, digest size and protocol bit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/firmware_services/protocols/tcg2.h"

namespace emu {

// Ties each hash algorithm's TPM identifier to its name, digest size and protocol bit, in one
// constant table that two linear lookups search.
struct TpmAlgorithm {
  TPM_ALG_ID Id;
  std::string_view Name; // as tpm2-tools writes it
  uint16_t DigestSize;
  EFI_TCG2_EVENT_ALGORITHM_BITMAP Bit;
};

inline constexpr TpmAlgorithm kTpmAlgorithms[] = {
    {TPM_ALG_SHA1, "sha1", SHA1_DIGEST_SIZE, EFI_TCG2_BOOT_HASH_ALG_SHA1},
    {TPM_ALG_SHA256, "sha256", SHA256_DIGEST_SIZE, EFI_TCG2_BOOT_HASH_ALG_SHA256},
    {TPM_ALG_SHA384, "sha384", SHA384_DIGEST_SIZE, EFI_TCG2_BOOT_HASH_ALG_SHA384},
    {TPM_ALG_SHA512, "sha512", SHA512_DIGEST_SIZE, EFI_TCG2_BOOT_HASH_ALG_SHA512},
    {TPM_ALG_SM3_256, "sm3_256", SM3_256_DIGEST_SIZE, EFI_TCG2_BOOT_HASH_ALG_SM3_256},
};

// Returns a pointer into the constant table, which the caller must not free, or null for an
// unknown identifier. HashAndExtend relies on this to size the digests in a response.
inline const TpmAlgorithm* TpmAlgorithmById(TPM_ALG_ID Id) {
  for (const TpmAlgorithm& A : kTpmAlgorithms) {
    if (A.Id == Id) {
      return &A;
    }
  }
  return nullptr;
}

// The match is exact and case-sensitive: "sha256" is found, "SHA256" gives null.
inline const TpmAlgorithm* TpmAlgorithmByName(std::string_view Name) {
  for (const TpmAlgorithm& A : kTpmAlgorithms) {
    if (A.Name == Name) {
      return &A;
    }
  }
  return nullptr;
}

} // namespace emu
