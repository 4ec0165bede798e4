// Boot key "drivers": which of the two drivers a boot loads.
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

void ReadDriverKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("drivers")) {
    ScenarioNode D = N.Key("drivers");
    D.Array();
    Spec.LoadBoardDriver = Spec.LoadCapsuleDriver = false;
    for (size_t I = 0; I < D.Value.size(); ++I) {
      bool Board = D.Item(I).Choice<bool>({{"BoardInitDxe", true}, {"DiskCapsuleDxe", false}});
      (Board ? Spec.LoadBoardDriver : Spec.LoadCapsuleDriver) = true;
    }
  }
}

constexpr const char* kNames[] = {"drivers"};

} // namespace

extern const ScenarioKeys kDriverKeys = {kNames, nullptr, ReadDriverKeys};

} // namespace dxe_tools
