// Boot keys of the firmware itself: "system-table-revision", "pcds", "pm-timer" and "start-time"
// (what GetTime answers at the start of the boot).
#include <cstdlib>

#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

void ReadFirmwareKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("system-table-revision")) {
    Spec.SystemTableRevision =
        static_cast<uint32_t>(N.Key("system-table-revision").Integer(0xFFFFFFFF));
  }
  if (N.Has("pcds")) {
    ScenarioNode Pcds = N.Key("pcds");
    if (!Pcds.Value.is_object()) {
      Pcds.Fail("expected an object of token numbers, such as {\"449\": false}");
    }
    Spec.Pcds.clear();
    for (const auto& [Token, Value] : Pcds.Value.items()) {
      ScenarioNode Entry = Pcds.Key(Token);
      char* End = nullptr;
      unsigned long long Number = std::strtoull(Token.c_str(), &End, 0);
      if (Token.empty() || *End != 0 || Token[0] == '-') {
        Entry.Fail("expected a token number as the key, such as \"449\"");
      }
      Spec.Pcds[Number] = Value.is_boolean() ? (Value.get<bool>() ? 1 : 0) : Entry.Integer();
    }
  }
  if (N.Has("pm-timer")) {
    const int Mode = N.Key("pm-timer").Choice<int>({{"running", 0}, {"stopped", 1}, {"stuck", 2}});
    Spec.PmTimerRunning = Mode == 0;
    Spec.PmTimerStuck = Mode == 2;
  }
  if (N.Has("start-time")) {
    Spec.StartTime = N.Key("start-time").DateTime();
    if (!Spec.StartTime) {
      N.Key("start-time").Fail("expected a date and time such as \"2024-03-15 10:20:30\"");
    }
  }
}

constexpr const char* kNames[] = {"system-table-revision", "pcds", "pm-timer", "start-time"};

} // namespace

extern const ScenarioKeys kFirmwareKeys = {kNames, nullptr, ReadFirmwareKeys};

} // namespace dxe_tools
