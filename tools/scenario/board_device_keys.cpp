// Boot keys "pci-unclaimed-reads", "ethernet", "flash", "pmc", "platform-nvs-area",
// "console-keys" and "console-input": the board's PCH devices and the console input. A device key's
// object is read over the device's current settings; false removes the device.
#include "platform/boot/board_devices.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::board::BoardDeviceSet;

// Works on the settings already in Set: a key that is absent keeps its current value, so a
// scenario can change one field and leave the others.
void ReadEthernet(const ScenarioNode& N, BoardDeviceSet& Set) {
  // The type is tested first so that Bool is asked only of a boolean; an object goes on to the key
  // checks below.
  if (N.Value.is_boolean() && !N.Bool()) {
    Set.Ethernet.reset();
    return;
  }
  N.Object({"vendor-device", "memory-base", "phy", "phy-id"});
  // E refers to the object inside the optional, so the assignments below change Set directly. If
  // the device was removed before, emplace brings it back with default settings, not with those it
  // had at removal.
  emu::EthernetSettings& E = Set.Ethernet ? *Set.Ethernet : Set.Ethernet.emplace();
  if (N.Has("vendor-device")) {
    E.VendorDevice = static_cast<uint32_t>(N.Key("vendor-device").Integer(0xFFFFFFFF));
  }
  if (N.Has("memory-base")) {
    // The limit given to Integer is the largest value the cast can hold, so a valid number isn't
    // cut short.
    E.MemoryBase = static_cast<uint32_t>(N.Key("memory-base").Integer(0xFFFFFFFF));
  }
  if (N.Has("phy")) {
    using emu::PhyMode;
    E.Mode =
        N.Key("phy").Choice<PhyMode>({{"immediate", PhyMode::Immediate},
                                      {"after-fallback", PhyMode::AfterFallback},
                                      {"zero-until-power-cycle", PhyMode::ZeroUntilPowerCycle},
                                      {"always-zero", PhyMode::AlwaysZero},
                                      {"never-answers", PhyMode::NeverAnswers},
                                      {"semaphore-never-granted", PhyMode::SemaphoreNeverGranted}});
  }
  if (N.Has("phy-id")) {
    E.PhyId = static_cast<uint16_t>(N.Key("phy-id").Integer(0xFFFF));
  }
}

// Follows the same scheme as ReadEthernet: false empties the optional, and an object updates the
// present settings or starts from defaults.
void ReadFlash(const ScenarioNode& N, BoardDeviceSet& Set) {
  if (N.Value.is_boolean() && !N.Bool()) {
    Set.Flash.reset();
    return;
  }
  N.Object({"vendor-device", "memory-base", "lan-region"});
  emu::FlashSettings& F = Set.Flash ? *Set.Flash : Set.Flash.emplace();
  if (N.Has("vendor-device")) {
    F.VendorDevice = static_cast<uint32_t>(N.Key("vendor-device").Integer(0xFFFFFFFF));
  }
  if (N.Has("memory-base")) {
    F.MemoryBase = static_cast<uint32_t>(N.Key("memory-base").Integer(0xFFFFFFFF));
  }
  if (N.Has("lan-region")) {
    F.LanRegion = static_cast<uint32_t>(N.Key("lan-region").Integer(0xFFFFFFFF));
  }
}

// Scalar keys are merged into the current settings as for the other devices, but "registers"
// replaces the whole set.
void ReadPmc(const ScenarioNode& N, BoardDeviceSet& Set) {
  if (N.Value.is_boolean() && !N.Bool()) {
    Set.Pmc.reset();
    return;
  }
  N.Object({"lan-disabled", "registers", "error-on-read", "stays-busy"});
  emu::PmcSettings& P = Set.Pmc ? *Set.Pmc : Set.Pmc.emplace();
  if (N.Has("lan-disabled")) {
    P.LanDisabled = N.Key("lan-disabled").Bool();
  }
  if (N.Has("registers")) {
    ScenarioNode R = N.Key("registers");
    R.Array();
    // Clearing first means that registers from earlier settings don't survive a new list; an empty
    // array leaves none. Without the key, the current ones stay.
    P.Registers.clear();
    for (size_t I = 0; I < R.Value.size(); I++) {
      ScenarioNode Entry = R.Item(I);
      Entry.Object({"register", "value"});
      if (!Entry.Has("register") || !Entry.Has("value")) {
        Entry.Fail("expected \"register\" and \"value\"");
      }
      // Assignment by register number lets a later entry for the same register replace an earlier
      // one.
      P.Registers[static_cast<uint32_t>(Entry.Key("register").Integer(0xFFFFFFFF))] =
          static_cast<uint32_t>(Entry.Key("value").Integer(0xFFFFFFFF));
    }
  }
  if (N.Has("error-on-read")) {
    P.ErrorOnRead = static_cast<uint32_t>(N.Key("error-on-read").Integer(0xFFFFFFFF));
  }
  if (N.Has("stays-busy")) {
    P.StaysBusy = N.Key("stays-busy").Bool();
  }
}

// A key: a one-character string, or {"char": "y"} / {"scan": 0x17} with an optional "at-ns".
emu::board::ConsoleKey ReadKey(const ScenarioNode& N) {
  // Fields the scenario doesn't give keep the defaults of ConsoleKey. The string form sets only
  // UnicodeChar.
  emu::board::ConsoleKey Key;
  if (N.Value.is_string()) {
    std::string Text = N.Ascii(1);
    // The limit of 1 bounds the length from above; this test also turns away the empty string, so
    // that Text[0] below is a real character.
    if (Text.size() != 1) {
      N.Fail("expected one character");
    }
    Key.UnicodeChar = static_cast<char16_t>(Text[0]);
    return Key;
  }
  N.Object({"char", "scan", "at-ns"});
  // The two flags are equal when both keys are present or both are missing, so one comparison
  // refuses both cases and leaves exactly one key for the branch below.
  if (N.Has("char") == N.Has("scan")) {
    N.Fail("expected one character or an object with \"char\" or \"scan\"");
  }
  if (N.Has("char")) {
    // Calls itself on the inner value to apply the one-character rule again, and takes only the
    // character from the result.
    Key.UnicodeChar = ReadKey(N.Key("char")).UnicodeChar;
  } else {
    Key.ScanCode = static_cast<uint16_t>(N.Key("scan").Integer(0xFFFF));
  }
  if (N.Has("at-ns")) {
    Key.AtNs = N.Key("at-ns").Integer();
  }
  return Key;
}

// Handles "pci-unclaimed-reads" apart from the rest, since that setting lives in Spec itself and
// not in the device set.
void ReadBoardDeviceKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("pci-unclaimed-reads")) {
    Spec.PciUnclaimedReadsZero =
        N.Key("pci-unclaimed-reads").Choice<bool>({{"ones", false}, {"zeros", true}});
  }
  bool Any = N.Has("ethernet") || N.Has("flash") || N.Has("pmc") || N.Has("platform-nvs-area") ||
             N.Has("console-keys") || N.Has("console-input");
  // Returns before the device set is fetched, so a boot that names none of these keys leaves
  // Spec.Parts untouched here.
  if (!Any) {
    return;
  }
  BoardDeviceSet& Set = Spec.Parts.Get<BoardDeviceSet>();
  if (N.Has("ethernet")) {
    ReadEthernet(N.Key("ethernet"), Set);
  }
  if (N.Has("flash")) {
    ReadFlash(N.Key("flash"), Set);
  }
  if (N.Has("pmc")) {
    ReadPmc(N.Key("pmc"), Set);
  }
  if (N.Has("platform-nvs-area")) {
    Set.PlatformNvsArea = N.Key("platform-nvs-area").Bool();
  }
  if (N.Has("console-keys")) {
    ScenarioNode Keys = N.Key("console-keys");
    Keys.Array();
    // The given keys replace the earlier list and keep their order; an empty array leaves no key
    // input queued.
    Set.ConsoleKeys.clear();
    for (size_t I = 0; I < Keys.Value.size(); I++) {
      Set.ConsoleKeys.push_back(ReadKey(Keys.Item(I)));
    }
  }
  if (N.Has("console-input")) {
    using emu::board::ConsoleInput;
    Set.Input =
        N.Key("console-input")
            .Choice<ConsoleInput>({{"present", ConsoleInput::Present},
                                   {"absent", ConsoleInput::Absent},
                                   {"from-second-connection", ConsoleInput::FromSecondConnection}});
  }
}

// Holds the same names that ReadBoardDeviceKeys looks up, so a key added there belongs here too.
constexpr const char* kNames[] = {"pci-unclaimed-reads", "ethernet",     "flash",        "pmc",
                                  "platform-nvs-area",   "console-keys", "console-input"};

} // namespace

// The last slot takes a reader that fills a BootSpec. The middle one, for a reader of the whole
// scenario, stays null because these keys belong to a boot.
extern const ScenarioKeys kBoardDeviceKeys = {kNames, nullptr, ReadBoardDeviceKeys};

} // namespace dxe_tools
