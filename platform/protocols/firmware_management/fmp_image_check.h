// The check an instance that guards its own device makes of an image before writing it: the
// authentication header and its certificate, the monotonic count, and the image's version
// against the lowest supported one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/protocols/firmware_management/fmp_settings.h"

namespace emu {

struct FmpImageVerdict {
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Refusal;              // why it was refused; empty when accepted
  std::span<const uint8_t> Payload; // the image after the authentication header
  uint32_t Version = 0;             // the payload's version
  uint64_t MonotonicCount = 0;
};

FmpImageVerdict CheckFmpImage(std::span<const uint8_t> Image, const FmpImageCheck& Check,
                              uint64_t LastMonotonicCount, uint32_t LowestSupportedVersion);

} // namespace emu
