// Boot keys "protocols" and "drivers-connected": which platform protocols exist, and the
// component protocols other platform drivers install.
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

void ReadComponentKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("protocols")) {
    ScenarioNode P = N.Key("protocols");
    P.Object({"smbios", "pcd", "s3-save-state", "rsc-handler", "pci-enumeration-complete",
              "pxe-base-code", "undi-version", "gop-version"});
    auto Flag = [&](const char* Name, bool& Out) {
      if (P.Has(Name)) {
        Out = P.Key(Name).Bool();
      }
    };
    Flag("smbios", Spec.Protocols.Smbios);
    Flag("pcd", Spec.Protocols.Pcd);
    Flag("s3-save-state", Spec.Protocols.S3SaveState);
    Flag("rsc-handler", Spec.Protocols.RscHandler);
    Flag("pci-enumeration-complete", Spec.Protocols.PciEnumerationComplete);
    Flag("pxe-base-code", Spec.Protocols.PxeBaseCode);
    if (P.Has("undi-version")) {
      ScenarioNode U = P.Key("undi-version");
      Spec.Protocols.UndiVersion.reset();
      if (!U.Value.is_null()) {
        Spec.Protocols.UndiVersion = static_cast<uint32_t>(U.Integer(0xFFFFFFFF));
      }
    }
    if (P.Has("gop-version")) {
      ScenarioNode G = P.Key("gop-version");
      Spec.Protocols.GopVersion.reset();
      if (!G.Value.is_null()) {
        Spec.Protocols.GopVersion = Widen(G.Ascii());
      }
    }
  }
  if (N.Has("drivers-connected")) {
    using emu::board::DriversConnected;
    Spec.Connected = N.Key("drivers-connected")
                         .Choice<DriversConnected>({{"never", DriversConnected::Never},
                                                    {"before-load", DriversConnected::BeforeLoad},
                                                    {"once", DriversConnected::Once},
                                                    {"twice", DriversConnected::Twice}});
  }
}

constexpr const char* kNames[] = {"protocols", "drivers-connected"};

} // namespace

extern const ScenarioKeys kComponentKeys = {kNames, nullptr, ReadComponentKeys};

} // namespace dxe_tools
