// Reads a scenario file into the scenario model, checking every key: an unknown key, a wrong type
// or a bad value is reported once, naming the key, e.g.
//   scenario.json: boots[0].hobs[2].guid: expected a GUID like 947C974A-C5AA-48A2-A477-1A4C9F52E782
#pragma once

#include <string>
#include <string_view>

#include "platform/boot/scenario.h"
#include "platform/text/efi_text.h"

namespace dxe_tools {

// Parses scenario text; SourceName opens every message. False with *Error set on a bad scenario.
bool ParseScenario(std::string_view Text, std::string_view SourceName, emu::board::Scenario* Out,
                   std::string* Error);
// Path "-" reads the scenario from standard input.
bool LoadScenarioFile(const std::string& Path, emu::board::Scenario* Out, std::string* Error);

// Status values by their UEFI names, such as "EFI_DEVICE_ERROR".
using emu::StatusFromName;
using emu::StatusName;

} // namespace dxe_tools
