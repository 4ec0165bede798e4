// Reads a scenario file into the scenario model, checking every key: an unknown key, a wrong type
// or a bad value is reported once, naming the key, e.g.
//   scenario.json: boots[0].hobs[2].guid: expected a GUID like 947C974A-C5AA-48A2-A477-1A4C9F52E782
#pragma once

#include <string>
#include <string_view>

#include "platform/boot/scenario.h"

namespace dxe_tools {

// Parses scenario text; SourceName opens every message. False with *Error set on a bad scenario.
bool ParseScenario(std::string_view Text, std::string_view SourceName, emu::board::Scenario* Out,
                   std::string* Error);
bool LoadScenarioFile(const std::string& Path, emu::board::Scenario* Out, std::string* Error);

// The status value of a name such as "EFI_DEVICE_ERROR"; false for an unknown name.
bool StatusFromName(std::string_view Name, EFI_STATUS* Status);
const char* StatusName(EFI_STATUS Status); // "EFI_DEVICE_ERROR", or nullptr when unnamed

} // namespace dxe_tools
