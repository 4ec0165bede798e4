// Boot keys "protocols" and "drivers-connected": which platform protocols exist, and the
// component protocols other platform drivers install.
#include <charconv>

#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

// Changes only what the scenario names: a missing key, or a missing member of "protocols", leaves
// the value Spec already has.
void ReadComponentKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("protocols")) {
    ScenarioNode P = N.Key("protocols");
    P.Object({"smbios", "pcd", "s3-save-state", "rsc-handler", "pci-enumeration-complete",
              "pxe-base-code", "undi-version", "gop-version", "smbios-version"});
    // Writes through Out only when the key is present, so an absent flag isn't taken for false.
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
      // Three cases: without the key the earlier version stays, null leaves the optional empty,
      // and a number sets it. The reset comes first so that null needs no branch of its own.
      Spec.Protocols.UndiVersion.reset();
      if (!U.Value.is_null()) {
        Spec.Protocols.UndiVersion = static_cast<uint32_t>(U.Integer(0xFFFFFFFF));
      }
    }
    if (P.Has("smbios-version")) {
      // "major.minor", each a byte, as the SMBIOS protocol reports it; 3.0 or later, since the
      // table is published with a 64-bit entry point.
      ScenarioNode V = P.Key("smbios-version");
      std::string Text = V.String();
      unsigned Major = 0;
      unsigned Minor = 0;
      const char* End = Text.data() + Text.size();
      // from_chars stops at the first character that isn't a digit. For "3.2" Major becomes 3 and
      // Dot points at the "."; the second call reads 2 and ends at End.
      auto [Dot, MajorError] = std::from_chars(Text.data(), End, Major);
      // Dot is compared with End before it is read, since "3" alone leaves it at the end of the
      // text.
      bool Good = MajorError == std::errc() && Dot != End && *Dot == '.';
      if (Good) {
        auto [Last, MinorError] = std::from_chars(Dot + 1, End, Minor);
        // Last must reach End, which refuses trailing text as in "3.2a"; a missing minor number,
        // as in "3.", is refused too.
        Good = MinorError == std::errc() && Last == End && Last != Dot + 1;
      }
      // The range is checked while both numbers are still unsigned int, because the casts to a
      // byte below would turn 256 into 0.
      if (!Good || Major < 3 || Major > 255 || Minor > 255) {
        V.Fail("expected a version major.minor from 3.0 on, such as \"3.2\"");
      }
      Spec.Protocols.SmbiosMajor = static_cast<uint8_t>(Major);
      Spec.Protocols.SmbiosMinor = static_cast<uint8_t>(Minor);
    }
    if (P.Has("gop-version")) {
      ScenarioNode G = P.Key("gop-version");
      // Treats a missing key, null and a value in the same three ways as "undi-version".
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

// Registered as a reader of boot keys, so it works on one boot's BootSpec; the slot for
// scenario-wide keys is null.
extern const ScenarioKeys kComponentKeys = {kNames, nullptr, ReadComponentKeys};

} // namespace dxe_tools
