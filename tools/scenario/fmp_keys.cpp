// Boot key "firmware-management": the board's firmware-management instances, their descriptor
// and how their SetImage behaves; boot key "progress-display": the firmware-update display;
// boot key "capsule-handlers": protocols under capsule GUIDs and whether the platform's list
// declares them; boot key "device-path-to-text": the
// platform's device-path-to-text protocol.
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::FmpInstanceSpec;

// "LastUpdateTime" as a date and time ("2024-03-15 10:20:30", an EFI_TIME of 16 bytes) or as
// hex bytes taken as given.
std::vector<uint8_t> ReadLastUpdateTime(const ScenarioNode& N) {
  if (const std::optional<EFI_TIME> Time = N.DateTime()) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(&*Time);
    return {Bytes, Bytes + sizeof(*Time)};
  }
  return N.Hex();
}

bool WellFormedNodes(const std::vector<uint8_t>& Path) {
  size_t Offset = 0;
  while (Offset < Path.size()) {
    if (Path.size() - Offset < 4) {
      return false;
    }
    size_t Length = Path[Offset + 2] | (Path[Offset + 3] << 8);
    if (Length < 4 || Length > Path.size() - Offset || Path[Offset] == 0x7F) {
      return false;
    }
    Offset += Length;
  }
  return true;
}

FmpInstanceSpec ReadInstance(const ScenarioNode& N) {
  N.Object({"image-type", "image-index", "image-id", "hardware-instance", "descriptor-version",
            "version", "image-name", "version-name", "package-version", "package-name",
            "set-image-status", "abort-reason", "progress-calls", "device-path",
            "last-update-time"});
  if (!N.Has("image-type")) {
    N.Fail("missing key \"image-type\"");
  }
  FmpInstanceSpec I;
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
  if (N.Has("set-image-status")) {
    I.SetImageStatus = N.Key("set-image-status").Status();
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
    Set.Instances.push_back(ReadInstance(List.Item(I)));
  }
}

constexpr const char* kNames[] = {"firmware-management", "progress-display", "capsule-handlers",
                                  "device-path-to-text"};

} // namespace

extern const ScenarioKeys kFmpKeys = {kNames, nullptr, ReadFmpKeys};

} // namespace dxe_tools
