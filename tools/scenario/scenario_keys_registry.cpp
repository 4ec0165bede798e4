// The one list of scenario key groups. A new device model adds its group's line here.
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {

extern const ScenarioKeys kVariableKeys;
extern const ScenarioKeys kFirmwareKeys;
extern const ScenarioKeys kHobKeys;
extern const ScenarioKeys kComponentKeys;
extern const ScenarioKeys kFaultKeys;
extern const ScenarioKeys kDriverKeys;
extern const ScenarioKeys kFmpKeys;
extern const ScenarioKeys kProcessorKeys;
extern const ScenarioKeys kBoardDeviceKeys;
extern const ScenarioKeys kSensorHubKeys;
extern const ScenarioKeys kAcpiKeys;
extern const ScenarioKeys kVolumeKeys;
extern const ScenarioKeys kBootOptionKeys;
extern const ScenarioKeys kAdapterKeys;
extern const ScenarioKeys kVariableStoreKeys;
extern const ScenarioKeys kTpmKeys;
extern const ScenarioKeys kCapsuleServiceKeys;

namespace {

const ScenarioKeys* const kRegistry[] = {
    &kVariableKeys,       &kFirmwareKeys,  &kHobKeys,           &kComponentKeys,
    &kFaultKeys,          &kDriverKeys,    &kFmpKeys,           &kProcessorKeys,
    &kBoardDeviceKeys,    &kSensorHubKeys, &kAcpiKeys,          &kVolumeKeys,
    &kBootOptionKeys,     &kAdapterKeys,   &kVariableStoreKeys, &kTpmKeys,
    &kCapsuleServiceKeys,
};

} // namespace

std::span<const ScenarioKeys* const> AllScenarioKeys() {
  return kRegistry;
}

} // namespace dxe_tools
