// Capsule images for tests, written out byte by byte at the offsets the capsule formats give.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/capsule_unit/capsule_guids.h"
#include "tests/capsule_unit/fake_capsule_platform.h"

namespace capfake {

// A capsule: 28-byte header (GUID, HeaderSize 28, flags 0, CapsuleImageSize) and the body.
inline std::vector<uint8_t> CapsuleOf(const EFI_GUID& Guid, const std::vector<uint8_t>& Body) {
  std::vector<uint8_t> C(28);
  PutGuid(C, 0, Guid);
  Put32(C, 16, 28);
  C.insert(C.end(), Body.begin(), Body.end());
  Put32(C, 24, static_cast<uint32_t>(C.size()));
  return C;
}

// A payload item: Version, type, index, sizes, hardware instance (v2+), then image and code.
inline std::vector<uint8_t> PayloadOf(uint32_t Version, const EFI_GUID& Type, uint8_t Index,
                                      const std::vector<uint8_t>& Image,
                                      const std::vector<uint8_t>& VendorCode = {},
                                      uint64_t HardwareInstance = 0) {
  size_t HeaderSize = Version == 1 ? 32 : Version == 2 ? 40 : 48;
  std::vector<uint8_t> P(HeaderSize);
  Put32(P, 0, Version);
  PutGuid(P, 4, Type);
  P[20] = Index;
  Put32(P, 24, static_cast<uint32_t>(Image.size()));
  Put32(P, 28, static_cast<uint32_t>(VendorCode.size()));
  if (Version >= 2)
    Put64(P, 32, HardwareInstance);
  P.insert(P.end(), Image.begin(), Image.end());
  P.insert(P.end(), VendorCode.begin(), VendorCode.end());
  return P;
}

// An FMP capsule body: version 1, counts, offsets, items back to back after the list.
inline std::vector<uint8_t> FmpBodyOf(const std::vector<std::vector<uint8_t>>& Drivers,
                                      const std::vector<std::vector<uint8_t>>& Payloads) {
  size_t Count = Drivers.size() + Payloads.size();
  std::vector<uint8_t> B(8 + 8 * Count);
  Put32(B, 0, 1);
  Put16(B, 4, static_cast<uint16_t>(Drivers.size()));
  Put16(B, 6, static_cast<uint16_t>(Payloads.size()));
  size_t I = 0;
  for (const auto* Group : {&Drivers, &Payloads}) {
    for (const auto& Item : *Group) {
      Put64(B, 8 + 8 * I++, B.size());
      B.insert(B.end(), Item.begin(), Item.end());
    }
  }
  return B;
}

inline std::vector<uint8_t> FmpCapsuleOf(const std::vector<std::vector<uint8_t>>& Payloads,
                                         const std::vector<std::vector<uint8_t>>& Drivers = {}) {
  return CapsuleOf(documented::FmpCapsule, FmpBodyOf(Drivers, Payloads));
}

} // namespace capfake
