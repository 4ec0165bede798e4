// Fault injection: counts calls per service and matches them against the rules.
#include "platform/firmware/faults.h"

namespace emu {

// Counts the call under its service name before looking at the rules, so calls that no rule
// touches are counted too, then lets the first matching rule in the order added decide the
// outcome.
FaultDecision FaultPlan::OnCall(std::string_view Service) {
  auto Found = mCalls.find(std::string(Service));
  if (Found == mCalls.end()) {
    Found = mCalls.emplace(std::string(Service), 0).first;
  }
  const uint64_t Ordinal = ++Found->second;
  for (const auto& Rule : mRules) {
    // With rules for ordinals 0 and 3 on one service, added in that order, the third call takes
    // the ordinal 0 rule.
    if (Rule.Service == Service && (Rule.Ordinal == 0 || Rule.Ordinal == Ordinal)) {
      return {Rule.PowerLoss ? FaultDecision::PowerLoss : FaultDecision::Fail, Rule.Status,
              Ordinal};
    }
  }
  return {FaultDecision::Proceed, EFI_SUCCESS, Ordinal};
}

uint64_t FaultPlan::Calls(std::string_view Service) const {
  const auto Found = mCalls.find(std::string(Service));
  return Found == mCalls.end() ? 0 : Found->second;
}

} // namespace emu
