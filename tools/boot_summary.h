// The closing lines of a run, one per boot (how it ended, breaches, leaks, events left armed),
// and the record kinds that --fail-on turns into a failing exit status for a CI gate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dxe_tools {

// What --fail-on may name, each a count of one boot's report.
struct FailKind {
  const char* Name;        // "breach"
  const char* ReportKey;   // "breaches"; null for the reset
  const char* Description; // for --help
};
const std::vector<FailKind>& AllFailKinds();

// "breach,leak" into the kinds' names; false with *Error naming a kind that is not one.
bool ParseFailKinds(std::string_view List, std::vector<std::string>* Kinds, std::string* Error);

// One line per boot: "Boot 2: cold reset; 0 breaches, 0 leaks, 3 events left armed".
std::string SummaryLines(const nlohmann::ordered_json& Report);

// The boots that show a kind of Kinds, one line each ("boot 2: 1 breach"); empty when none does.
std::vector<std::string> FailedChecks(const nlohmann::ordered_json& Report,
                                      const std::vector<std::string>& Kinds);

} // namespace dxe_tools
