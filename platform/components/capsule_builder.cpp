// Capsule bytes laid out field by field, little-endian, from the parts given.
#include "platform/components/capsule_builder.h"

#include <cstring>

#include "common/firmware_services/layouts/capsule.h"

namespace emu::board {
namespace {

// Serializes capsules into byte vectors with explicit little-endian writes, so the bytes do not
// depend on host struct layout. BuildFmpCapsule turns payloads into items through BuildFmpPayload,
// lists their offsets in a body, and passes that body to BuildCapsule for the outer header.
// Overrides change only the field written, not the bytes that follow, so a header may deliberately
// disagree with its contents.
void Put(std::vector<uint8_t>& Out, uint64_t Value, size_t Bytes) {
  for (size_t I = 0; I < Bytes; I++) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
}

void PutGuid(std::vector<uint8_t>& Out, const EFI_GUID& Guid) {
  Put(Out, Guid.Data1, 4);
  Put(Out, Guid.Data2, 2);
  Put(Out, Guid.Data3, 2);
  Out.insert(Out.end(), Guid.Data4, Guid.Data4 + 8);
}

// Any version other than 1 or 2, including 0, gets the version 3 size.
uint32_t PayloadHeaderSize(uint32_t Version) {
  return Version == 1   ? EFI_FMP_CAPSULE_IMAGE_HEADER_V1_SIZE
         : Version == 2 ? EFI_FMP_CAPSULE_IMAGE_HEADER_V2_SIZE
                        : EFI_FMP_CAPSULE_IMAGE_HEADER_V3_SIZE;
}

} // namespace

std::vector<uint8_t> BuildCapsule(const CapsuleHeaderParts& Header, std::span<const uint8_t> Body) {
  std::vector<uint8_t> Out;
  PutGuid(Out, Header.Guid);
  // An overridden header size adds no padding: Body still starts at byte 28.
  Put(Out, Header.HeaderSize.value_or(sizeof(EFI_CAPSULE_HEADER)), 4);
  Put(Out, Header.Flags, 4);
  Put(Out, Header.CapsuleImageSize.value_or(sizeof(EFI_CAPSULE_HEADER) + Body.size()), 4);
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}

std::vector<uint8_t> BuildFmpPayload(const FmpPayloadParts& P) {
  std::vector<uint8_t> Out;
  Put(Out, P.Version, 4);
  PutGuid(Out, P.ImageType);
  Put(Out, P.ImageIndex, 1);
  // Three zero bytes after the one-byte index put the image size at offset 24 (4 + 16 + 1 + 3).
  Put(Out, 0, 3);
  Put(Out, P.ImageSizeField.value_or(static_cast<uint32_t>(P.Image.size())), 4);
  Put(Out, P.VendorCodeSizeField.value_or(static_cast<uint32_t>(P.VendorCode.size())), 4);
  uint32_t Size = PayloadHeaderSize(P.Version);
  if (Size >= EFI_FMP_CAPSULE_IMAGE_HEADER_V2_SIZE) {
    Put(Out, P.HardwareInstance, 8);
  }
  if (Size >= EFI_FMP_CAPSULE_IMAGE_HEADER_V3_SIZE) {
    Put(Out, P.ImageCapsuleSupport, 8);
  }
  Out.insert(Out.end(), P.Image.begin(), P.Image.end());
  Out.insert(Out.end(), P.VendorCode.begin(), P.VendorCode.end());
  return Out;
}

std::vector<uint8_t> BuildFmpCapsule(const FmpCapsuleParts& Parts) {
  std::vector<std::vector<uint8_t>> Items = Parts.Drivers;
  for (const FmpPayloadParts& Payload : Parts.Payloads) {
    Items.push_back(BuildFmpPayload(Payload));
  }
  std::vector<uint8_t> Body;
  Put(Body, Parts.BodyVersion, 4);
  Put(Body, Parts.DriverCountField.value_or(static_cast<uint16_t>(Parts.Drivers.size())), 2);
  Put(Body, Parts.PayloadCountField.value_or(static_cast<uint16_t>(Parts.Payloads.size())), 2);
  // Offsets count from the start of the body, not of the capsule. With two items the first lies at
  // 8 + 8 * 2 = 24, and a 100-byte first item puts the second at 124.
  uint64_t Offset = sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER) + 8 * Items.size();
  for (size_t I = 0; I < Items.size(); I++) {
    uint64_t Written = Offset;
    if (I < Parts.OffsetOverrides.size() && Parts.OffsetOverrides[I]) {
      Written = *Parts.OffsetOverrides[I];
    }
    Put(Body, Written, 8);
    // Advances by the real size even after an override, so later entries stay true.
    Offset += Items[I].size();
  }
  for (const auto& Item : Items) {
    Body.insert(Body.end(), Item.begin(), Item.end());
  }
  CapsuleHeaderParts Header = Parts.Header;
  Header.Guid = EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID;
  return BuildCapsule(Header, Body);
}

} // namespace emu::board
