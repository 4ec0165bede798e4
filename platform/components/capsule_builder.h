// Builds capsule bytes for tests and scenarios: a plain capsule, one capsule wrapped in another,
// and firmware-management capsules with embedded drivers and payloads of header version 1, 2 or
// 3. Every field can be overridden, so that broken forms (bad offsets, sizes past the end) are
// written as easily as sound ones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu::board {

// Persists across reset, as capsules handed over in HOBs are.
inline constexpr uint32_t kCapsulePersistAcrossReset = 0x00010000;

struct CapsuleHeaderParts {
  EFI_GUID Guid{};
  uint32_t Flags = 0;
  std::optional<uint32_t> HeaderSize;       // none: 28, the header's own size
  std::optional<uint32_t> CapsuleImageSize; // none: the whole capsule's size
};

// The header, then Body.
std::vector<uint8_t> BuildCapsule(const CapsuleHeaderParts& Header, std::span<const uint8_t> Body);

struct FmpPayloadParts {
  EFI_GUID ImageType{};
  uint32_t Version = 3; // 1: 32-byte header, 2: 40 bytes, anything else: 48 bytes
  uint8_t ImageIndex = 1;
  std::vector<uint8_t> Image;
  std::vector<uint8_t> VendorCode;
  uint64_t HardwareInstance = 0;
  uint64_t ImageCapsuleSupport = 0;
  std::optional<uint32_t> ImageSizeField;      // none: the size of Image
  std::optional<uint32_t> VendorCodeSizeField; // none: the size of VendorCode
};

struct FmpCapsuleParts {
  CapsuleHeaderParts Header{}; // its Guid is ignored: the firmware-management GUID
  uint32_t BodyVersion = 1;
  std::vector<std::vector<uint8_t>> Drivers; // embedded driver images, before the payloads
  std::vector<FmpPayloadParts> Payloads;
  // Item offsets to write in place of the true ones, by item (drivers first); none keeps it.
  std::vector<std::optional<uint64_t>> OffsetOverrides;
  std::optional<uint16_t> DriverCountField;  // none: the number of Drivers
  std::optional<uint16_t> PayloadCountField; // none: the number of Payloads
};

// The payload's header, image and vendor code.
std::vector<uint8_t> BuildFmpPayload(const FmpPayloadParts& Payload);
// The whole capsule: header, body header, offset list, drivers, payloads.
std::vector<uint8_t> BuildFmpCapsule(const FmpCapsuleParts& Parts);

} // namespace emu::board
