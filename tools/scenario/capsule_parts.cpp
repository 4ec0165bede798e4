// The "fmp" capsule description: payloads by image type, version, image and vendor code, embedded
// driver images, and overrides of counts, offsets and sizes for broken forms.
#include "tools/scenario/capsule_parts.h"

#include "platform/components/capsule_builder.h"

namespace dxe_tools {
namespace {

using emu::board::FmpCapsuleParts;
using emu::board::FmpPayloadParts;

// Only "image-type" is required; any other key that is missing leaves the default of
// FmpPayloadParts in place.
FmpPayloadParts ReadPayload(const ScenarioNode& N) {
  N.Object({"image-type", "version", "image-index", "image", "vendor-code", "hardware-instance",
            "capsule-support", "image-size", "vendor-code-size"});
  if (!N.Has("image-type")) {
    N.Fail("missing key \"image-type\"");
  }
  FmpPayloadParts P;
  P.ImageType = N.Key("image-type").Guid();
  if (N.Has("version")) {
    P.Version = static_cast<uint32_t>(N.Key("version").Integer(UINT32_MAX));
  }
  if (N.Has("image-index")) {
    P.ImageIndex = static_cast<uint8_t>(N.Key("image-index").Integer(UINT8_MAX));
  }
  if (N.Has("image")) {
    P.Image = N.Key("image").Hex();
  }
  if (N.Has("vendor-code")) {
    P.VendorCode = N.Key("vendor-code").Hex();
  }
  if (N.Has("hardware-instance")) {
    P.HardwareInstance = N.Key("hardware-instance").Integer();
  }
  if (N.Has("capsule-support")) {
    P.ImageCapsuleSupport = N.Key("capsule-support").Integer();
  }
  if (N.Has("image-size")) {
    // Goes into a field of its own and leaves the bytes of Image alone, so the stated size can
    // differ from the real one: 2 bytes of "image" with an "image-size" of 100 keeps both values.
    P.ImageSizeField = static_cast<uint32_t>(N.Key("image-size").Integer(UINT32_MAX));
  }
  if (N.Has("vendor-code-size")) {
    P.VendorCodeSizeField = static_cast<uint32_t>(N.Key("vendor-code-size").Integer(UINT32_MAX));
  }
  return P;
}

} // namespace

// Collects the description without building any bytes. The count, offset and size overrides are
// stored beside the lists, not applied to them, and what isn't given stays at its default.
FmpCapsuleParts ReadFmpCapsuleParts(const ScenarioNode& N) {
  N.Object({"payloads", "drivers", "flags", "header-size", "image-size", "version", "offsets",
            "driver-count", "payload-count"});
  FmpCapsuleParts Parts;
  // This default has to be set before "flags" is read. A given value replaces it whole and isn't
  // combined with it, so "flags": 0 describes a capsule without the persist flag.
  Parts.Header.Flags = emu::board::kCapsulePersistAcrossReset;
  if (N.Has("flags")) {
    Parts.Header.Flags = static_cast<uint32_t>(N.Key("flags").Integer(UINT32_MAX));
  }
  if (N.Has("header-size")) {
    Parts.Header.HeaderSize = static_cast<uint32_t>(N.Key("header-size").Integer(UINT32_MAX));
  }
  if (N.Has("image-size")) {
    Parts.Header.CapsuleImageSize = static_cast<uint32_t>(N.Key("image-size").Integer(UINT32_MAX));
  }
  if (N.Has("version")) {
    Parts.BodyVersion = static_cast<uint32_t>(N.Key("version").Integer(UINT32_MAX));
  }
  if (N.Has("payloads")) {
    ScenarioNode Payloads = N.Key("payloads");
    Payloads.Array();
    for (size_t I = 0; I < Payloads.Value.size(); I++) {
      // Payloads keep the order of the scenario, and a missing or empty list leaves none.
      Parts.Payloads.push_back(ReadPayload(Payloads.Item(I)));
    }
  }
  if (N.Has("drivers")) {
    ScenarioNode Drivers = N.Key("drivers");
    Drivers.Array();
    for (size_t I = 0; I < Drivers.Value.size(); I++) {
      Parts.Drivers.push_back(Drivers.Item(I).Hex());
    }
  }
  if (N.Has("offsets")) {
    ScenarioNode Offsets = N.Key("offsets");
    Offsets.Array();
    for (size_t I = 0; I < Offsets.Value.size(); I++) {
      ScenarioNode O = Offsets.Item(I);
      // A null still takes up a place, so later entries keep their position: [null, 64] stores no
      // override at index 0 and 64 at index 1. The explicit optional gives both branches of the
      // conditional a common type.
      Parts.OffsetOverrides.push_back(O.Value.is_null() ? std::nullopt
                                                        : std::optional<uint64_t>(O.Integer()));
    }
  }
  if (N.Has("driver-count")) {
    // Kept apart from the number of entries in Drivers, so the stated count can disagree with the
    // list. The payload count works the same way.
    Parts.DriverCountField = static_cast<uint16_t>(N.Key("driver-count").Integer(UINT16_MAX));
  }
  if (N.Has("payload-count")) {
    Parts.PayloadCountField = static_cast<uint16_t>(N.Key("payload-count").Integer(UINT16_MAX));
  }
  return Parts;
}

// The size is known only after building, so the check comes last and reports against the whole
// "fmp" object. A capsule of exactly kMaxDataBytes passes.
std::vector<uint8_t> ReadFmpCapsule(const ScenarioNode& N) {
  std::vector<uint8_t> Bytes = emu::board::BuildFmpCapsule(ReadFmpCapsuleParts(N));
  if (Bytes.size() > kMaxDataBytes) {
    N.Fail("expected a capsule of at most " + std::to_string(kMaxDataBytes) + " bytes");
  }
  return Bytes;
}

} // namespace dxe_tools
