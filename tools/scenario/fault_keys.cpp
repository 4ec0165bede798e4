// Boot key "faults": firmware calls told to fail, or to lose power, at a chosen call; a fault
// can be aimed at one caller, one device instance or one argument.
#include "tools/scenario/scenario_keys.h"
#include "tools/scenario_json.h"

namespace dxe_tools {
namespace {

emu::FaultRule ReadFault(const ScenarioNode& N) {
  N.Object({"service", "ordinal", "status", "power-loss", "caller", "instance", "argument"});
  if (!N.Has("service")) {
    N.Fail("missing key \"service\"");
  }
  emu::FaultRule Rule;
  Rule.Service = N.Key("service").Ascii();
  if (Rule.Service.empty()) {
    N.Key("service").Fail("expected a service name such as \"AllocatePool\" or \"SMBIOS.Add\"");
  }
  if (N.Has("ordinal")) {
    Rule.Ordinal = N.Key("ordinal").Integer();
  }
  if (N.Has("power-loss")) {
    Rule.PowerLoss = N.Key("power-loss").Bool();
  }
  if (N.Has("status")) {
    Rule.Status = N.Key("status").Status();
  }
  const std::pair<const char*, std::string*> Aims[] = {
      {"caller", &Rule.Caller}, {"instance", &Rule.Instance}, {"argument", &Rule.Argument}};
  for (const auto& [Key, Into] : Aims) {
    if (N.Has(Key)) {
      *Into = N.Key(Key).Ascii();
      if (Into->empty()) {
        N.Key(Key).Fail("expected a non-empty name");
      }
    }
  }
  return Rule;
}

void ReadFaultKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("faults")) {
    ScenarioNode Faults = N.Key("faults");
    Faults.Array();
    // A present list replaces the rules already in Spec, so an empty array removes them all, while
    // an absent key leaves them as they were.
    Spec.Faults.clear();
    for (size_t I = 0; I < Faults.Value.size(); ++I) {
      Spec.Faults.push_back(ReadFault(Faults.Item(I)));
    }
  }
}

constexpr const char* kNames[] = {"faults"};

} // namespace

extern const ScenarioKeys kFaultKeys = {kNames, nullptr, ReadFaultKeys};

} // namespace dxe_tools
