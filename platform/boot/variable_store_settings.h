// Settings of the board's variable store for a boot: the capacity and maximum variable size of
// the regular and the hardware-error-record store, and whether the latter exists at all.
#pragma once

#include <optional>

#include "platform/firmware/variable_store.h"

namespace emu::board {

struct VariableStoreSettings {
  std::optional<VariableLimits> NonVolatile;
  std::optional<VariableLimits> HardwareErrors;
  bool HardwareErrorRecords = true;
};

// Applies the settings to the store the runner keeps from boot to boot.
inline void ApplyVariableStoreSettings(const VariableStoreSettings& Settings,
                                       VariableStore& Store) {
  if (Settings.NonVolatile) {
    Store.NonVolatile.SetLimits(*Settings.NonVolatile);
  }
  if (Settings.HardwareErrors) {
    Store.HardwareErrors.SetLimits(*Settings.HardwareErrors);
  }
  Store.HardwareErrorRecords = Settings.HardwareErrorRecords;
}

} // namespace emu::board
