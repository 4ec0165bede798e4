// Boot key "variable-store": the capacity and maximum variable size of the non-volatile store
// and of the hardware-error-record store, and whether the firmware has the latter.
#include "platform/boot/variable_store_settings.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

// Limits in bytes: a store of at most 16 MiB, a variable no larger than its store.
void ReadLimits(const ScenarioNode& N, const char* CapacityKey, const char* MaxKey,
                std::optional<emu::VariableLimits>& Limits, const emu::VariableLimits& Current) {
  if (!N.Has(CapacityKey) && !N.Has(MaxKey)) {
    return;
  }
  emu::VariableLimits L = Limits.value_or(Current);
  if (N.Has(CapacityKey)) {
    L.Capacity = N.Key(CapacityKey).Integer(16u << 20);
  }
  if (N.Has(MaxKey)) {
    L.MaxVariableSize = N.Key(MaxKey).Integer(16u << 20);
  }
  if (L.MaxVariableSize > L.Capacity) {
    N.Fail(std::string("\"") + MaxKey + "\" exceeds the store's capacity");
  }
  Limits = L;
}

void ReadVariableStoreKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (!N.Has("variable-store")) {
    return;
  }
  ScenarioNode Store = N.Key("variable-store");
  Store.Object({"capacity", "max-variable-size", "hardware-error-capacity",
                "hardware-error-max-variable-size", "hardware-error-records"});
  auto& Settings = Spec.Parts.Get<emu::board::VariableStoreSettings>();
  const emu::VariableStore Defaults;
  ReadLimits(Store, "capacity", "max-variable-size", Settings.NonVolatile,
             Defaults.NonVolatile.Limits());
  ReadLimits(Store, "hardware-error-capacity", "hardware-error-max-variable-size",
             Settings.HardwareErrors, Defaults.HardwareErrors.Limits());
  if (Store.Has("hardware-error-records")) {
    Settings.HardwareErrorRecords = Store.Key("hardware-error-records").Bool();
  }
}

constexpr const char* kNames[] = {"variable-store"};

} // namespace

extern const ScenarioKeys kVariableStoreKeys = {kNames, nullptr, ReadVariableStoreKeys};

} // namespace dxe_tools
