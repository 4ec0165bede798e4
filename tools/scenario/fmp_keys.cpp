// Boot key "firmware-management": the board's firmware-management instances, their descriptor
// and how their SetImage behaves; boot key "progress-display": the firmware-update display;
// boot key "capsule-handlers": protocols under capsule GUIDs and whether the platform's list
// declares them; boot key "device-path-to-text": the
// platform's device-path-to-text protocol.
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"
#include "tools/scenario/scenario_keys.h"

#include <string>

namespace dxe_tools {
namespace {

using emu::FmpInstanceSpec;

// "LastUpdateTime" as a date and time ("2024-03-15 10:20:30", an EFI_TIME of 16 bytes) or as
// hex bytes taken as given.
std::vector<uint8_t> ReadLastUpdateTime(const ScenarioNode& N) {
  // The date form is tried first, and a value that gives no date is read as hex. The returned
  // bytes are the structure's own memory, so they follow its layout and the host's byte order.
  if (const std::optional<EFI_TIME> Time = N.DateTime()) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(&*Time);
    return {Bytes, Bytes + sizeof(*Time)};
  }
  return N.Hex();
}

// Steps from node to node by their lengths and accepts the path only if the last node ends exactly
// where the bytes end. An empty path passes. For 01 01 06 00 AA BB the length is 6, so Offset goes
// from 0 to 6 and the walk succeeds; without the last byte, 6 exceeds the 5 bytes left and it
// fails.
bool WellFormedNodes(const std::vector<uint8_t>& Path) {
  size_t Offset = 0;
  while (Offset < Path.size()) {
    // The length is in bytes 2 and 3 of a node, so four bytes must remain before it can be read.
    if (Path.size() - Offset < 4) {
      return false;
    }
    size_t Length = Path[Offset + 2] | (Path[Offset + 3] << 8);
    // A length below 4 would not cover the node's own header, and a length of 0 would keep the
    // loop at the same offset forever. Type 0x7F marks an end node, which the key must leave out.
    if (Length < 4 || Length > Path.size() - Offset || Path[Offset] == 0x7F) {
      return false;
    }
    Offset += Length;
  }
  return true;
}

emu::FmpDescriptorSpec ReadDescriptor(const ScenarioNode& N, uint8_t DefaultIndex) {
  N.Object({"image-type", "image-index", "image-id", "hardware-instance", "version",
            "lowest-supported-version", "image-name", "version-name"});
  if (!N.Has("image-type")) {
    N.Fail("missing key \"image-type\"");
  }
  emu::FmpDescriptorSpec D;
  D.ImageType = N.Key("image-type").Guid();
  D.ImageIndex = N.Has("image-index")
                     ? static_cast<uint8_t>(N.Key("image-index").Integer(UINT8_MAX, 1))
                     : DefaultIndex;
  D.ImageId = N.Has("image-id") ? N.Key("image-id").Integer() : D.ImageIndex;
  if (N.Has("hardware-instance")) {
    D.HardwareInstance = N.Key("hardware-instance").Integer();
  }
  if (N.Has("version")) {
    D.ImageVersion = static_cast<uint32_t>(N.Key("version").Integer(UINT32_MAX));
  }
  if (N.Has("lowest-supported-version")) {
    D.LowestSupportedVersion =
        static_cast<uint32_t>(N.Key("lowest-supported-version").Integer(UINT32_MAX));
  }
  if (N.Has("image-name")) {
    D.ImageName = Widen(N.Key("image-name").Ascii());
  }
  if (N.Has("version-name")) {
    D.VersionName = Widen(N.Key("version-name").Ascii());
  }
  return D;
}

// "checks-image": true, or {"cert-data": hex, "last-monotonic-count": integer}.
emu::FmpImageCheck ReadImageCheck(const ScenarioNode& N) {
  emu::FmpImageCheck Check;
  if (N.Value.is_boolean()) {
    return Check;
  }
  N.Object({"cert-data", "last-monotonic-count"});
  if (N.Has("cert-data")) {
    Check.CertData = N.Key("cert-data").Hex();
  }
  if (N.Has("last-monotonic-count")) {
    Check.LastMonotonicCount = N.Key("last-monotonic-count").Integer();
  }
  return Check;
}

FmpInstanceSpec ReadInstance(const ScenarioNode& N, size_t Index) {
  N.Object({"name",
            "image-type",
            "image-index",
            "image-id",
            "hardware-instance",
            "descriptor-version",
            "version",
            "lowest-supported-version",
            "image-name",
            "version-name",
            "package-version",
            "package-name",
            "further-descriptors",
            "set-image-status",
            "set-image-statuses",
            "abort-reason",
            "progress-calls",
            "checks-image",
            "flash-block-size",
            "device-path",
            "last-update-time"});
  if (!N.Has("image-type")) {
    N.Fail("missing key \"image-type\"");
  }
  FmpInstanceSpec I;
  I.Name = N.Has("name") ? N.Key("name").Ascii(64) : "fmp" + std::to_string(Index);
  if (I.Name.empty()) {
    N.Key("name").Fail("expected a name of 1 to 64 printable characters");
  }
  I.ImageType = N.Key("image-type").Guid();
  if (N.Has("image-index")) {
    I.ImageIndex = static_cast<uint8_t>(N.Key("image-index").Integer(UINT8_MAX));
  }
  if (N.Has("image-id")) {
    I.ImageId = N.Key("image-id").Integer();
  }
  if (N.Has("hardware-instance")) {
    I.HardwareInstance = N.Key("hardware-instance").Integer();
  }
  if (N.Has("descriptor-version")) {
    I.DescriptorVersion = static_cast<uint32_t>(N.Key("descriptor-version").Integer(UINT32_MAX));
  }
  if (N.Has("version")) {
    I.ImageVersion = static_cast<uint32_t>(N.Key("version").Integer(UINT32_MAX));
  }
  if (N.Has("image-name")) {
    I.ImageName = Widen(N.Key("image-name").Ascii());
  }
  if (N.Has("version-name")) {
    I.VersionName = Widen(N.Key("version-name").Ascii());
  }
  if (N.Has("package-version")) {
    I.PackageVersion = static_cast<uint32_t>(N.Key("package-version").Integer(UINT32_MAX));
  }
  if (N.Has("package-name")) {
    I.PackageName = Widen(N.Key("package-name").Ascii());
  }
  if (N.Has("lowest-supported-version")) {
    I.LowestSupportedVersion =
        static_cast<uint32_t>(N.Key("lowest-supported-version").Integer(UINT32_MAX));
  }
  if (N.Has("further-descriptors")) {
    ScenarioNode List = N.Key("further-descriptors");
    List.Array();
    if (List.Value.size() > 254) {
      List.Fail("expected at most 254 further descriptors (255 in all)");
    }
    for (size_t D = 0; D < List.Value.size(); D++) {
      const uint8_t Previous = D == 0 ? I.ImageIndex : I.FurtherDescriptors.back().ImageIndex;
      const ScenarioNode Item = List.Item(D);
      I.FurtherDescriptors.push_back(
          ReadDescriptor(Item, static_cast<uint8_t>(Previous == UINT8_MAX ? 1 : Previous + 1)));
      bool Taken = I.FurtherDescriptors.back().ImageIndex == I.ImageIndex;
      for (size_t E = 0; E + 1 < I.FurtherDescriptors.size(); E++) {
        Taken =
            Taken || I.FurtherDescriptors[E].ImageIndex == I.FurtherDescriptors.back().ImageIndex;
      }
      if (Taken) {
        (Item.Has("image-index") ? Item.Key("image-index") : Item)
            .Fail("expected an image index that no other descriptor of the instance has");
      }
    }
  }
  if (N.Has("set-image-status")) {
    I.SetImageStatus = N.Key("set-image-status").Status();
  }
  if (N.Has("set-image-statuses")) {
    ScenarioNode List = N.Key("set-image-statuses");
    List.Array();
    for (size_t C = 0; C < List.Value.size(); C++) {
      I.SetImageStatuses.push_back(List.Item(C).Status());
    }
  }
  if (N.Has("checks-image")) {
    const ScenarioNode Check = N.Key("checks-image");
    if (Check.Value.is_boolean()) {
      if (Check.Bool()) {
        I.Check = ReadImageCheck(Check);
      }
    } else {
      I.Check = ReadImageCheck(Check);
    }
  }
  if (N.Has("flash-block-size")) {
    I.FlashBlockSize = static_cast<uint32_t>(N.Key("flash-block-size").Integer(kMaxDataBytes, 1));
  }
  if (N.Has("abort-reason")) {
    I.AbortReason = Widen(N.Key("abort-reason").Ascii());
  }
  if (N.Has("progress-calls")) {
    I.ProgressCalls = static_cast<uint32_t>(N.Key("progress-calls").Integer(100));
  }
  if (N.Has("device-path")) {
    I.DevicePath = N.Key("device-path").Hex();
    if (!WellFormedNodes(I.DevicePath)) {
      N.Key("device-path")
          .Fail("expected device-path nodes (type, subtype, 16-bit length), "
                "each at least 4 bytes, filling the bytes, without the end node");
    }
  }
  if (N.Has("last-update-time")) {
    I.LastUpdateTime = ReadLastUpdateTime(N.Key("last-update-time"));
  }
  return I;
}

emu::CapsuleHandlerSpec ReadHandler(const ScenarioNode& N) {
  N.Object({"guid", "status", "declared"});
  if (!N.Has("guid")) {
    N.Fail("missing key \"guid\"");
  }
  emu::CapsuleHandlerSpec H;
  H.Guid = N.Key("guid").Guid();
  if (N.Has("status")) {
    H.Status = N.Key("status").Status();
  }
  if (N.Has("declared")) {
    H.Declared = N.Key("declared").Bool();
  }
  return H;
}

void ReadFmpKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("capsule-handlers")) {
    ScenarioNode List = N.Key("capsule-handlers");
    List.Array();
    auto& Handlers = Spec.Parts.Get<emu::FmpInstanceSet>().Handlers;
    Handlers.clear();
    for (size_t I = 0; I < List.Value.size(); I++) {
      Handlers.push_back(ReadHandler(List.Item(I)));
    }
  }
  if (N.Has("progress-display")) {
    Spec.Parts.Get<emu::FmpInstanceSet>().ProgressDisplay = N.Key("progress-display").Bool();
  }
  if (N.Has("device-path-to-text")) {
    Spec.Parts.Get<emu::FmpInstanceSet>().DevicePathToText = N.Key("device-path-to-text").Bool();
  }
  if (!N.Has("firmware-management")) {
    return;
  }
  ScenarioNode List = N.Key("firmware-management");
  List.Array();
  auto& Set = Spec.Parts.Get<emu::FmpInstanceSet>();
  Set.Instances.clear();
  for (size_t I = 0; I < List.Value.size(); I++) {
    Set.Instances.push_back(ReadInstance(List.Item(I), I));
    for (size_t E = 0; E < I; E++) {
      if (Set.Instances[E].Name == Set.Instances[I].Name) {
        const ScenarioNode Item = List.Item(I);
        (Item.Has("name") ? Item.Key("name") : Item)
            .Fail("expected a name that no other instance has (\"" + Set.Instances[I].Name +
                  "\" is taken)");
      }
    }
  }
}

constexpr const char* kNames[] = {"firmware-management", "progress-display", "capsule-handlers",
                                  "device-path-to-text"};

} // namespace

extern const ScenarioKeys kFmpKeys = {kNames, nullptr, ReadFmpKeys};

} // namespace dxe_tools
