// Fault injection: counts calls per service (and per aimed rule) and matches them against the
// rules.
#include "platform/firmware/faults.h"

namespace emu {
namespace {

bool SameNoCase(std::string_view Left, std::string_view Right) {
  if (Left.size() != Right.size()) {
    return false;
  }
  for (size_t I = 0; I < Left.size(); I++) {
    // Only the ASCII letters a to z are folded, so 'b' (0x62) compares equal to 'B' (0x42); every
    // other byte has to match exactly.
    auto Fold = [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 0x20) : C; };
    if (Fold(Left[I]) != Fold(Right[I])) {
      return false;
    }
  }
  return true;
}

bool CallerMatches(std::string_view Wanted, const FaultCall& Call) {
  if (Wanted == Call.Image || Wanted == Call.Callback) {
    return true;
  }
  // A rule may name the function alone: for the callback "DiskCapsuleDxe:OnDriversConnected" the
  // text after the last colon is compared. A callback without a colon can match only as a whole.
  const size_t Colon = Call.Callback.rfind(':');
  return Colon != std::string_view::npos && Call.Callback.substr(Colon + 1) == Wanted;
}

} // namespace

std::string AimText(const FaultRule& Rule) {
  std::string Text;
  const std::pair<const char*, const std::string*> Aims[] = {
      {"caller ", &Rule.Caller}, {"instance ", &Rule.Instance}, {"argument ", &Rule.Argument}};
  for (const auto& [Name, Value] : Aims) {
    if (!Value->empty()) {
      Text += (Text.empty() ? "" : ", ") + std::string(Name) + *Value;
    }
  }
  return Text;
}

bool AimMatches(const FaultRule& Rule, const FaultCall& Call) {
  return (Rule.Caller.empty() || CallerMatches(Rule.Caller, Call)) &&
         (Rule.Instance.empty() || Rule.Instance == Call.Instance) &&
         (Rule.Argument.empty() || SameNoCase(Rule.Argument, Call.Argument));
}

FaultDecision FaultPlan::OnCall(std::string_view Service, FaultCall Call) {
  // The aim set for this call is used once, and only by the service it was set for.
  const bool Ours = mNextService == Service;
  // These locals own the text that the views in Call may point to below, so they have to live
  // until the rules have been matched.
  const std::string Instance = std::move(mNextInstance);
  const std::string Argument = std::move(mNextArgument);
  // Cleared even when the aim was set for another service, so a stale aim cannot attach itself to
  // a later call.
  mNextService.clear();
  mNextInstance.clear();
  mNextArgument.clear();
  if (Ours && Call.Instance.empty()) {
    Call.Instance = Instance;
  }
  if (Ours && Call.Argument.empty()) {
    Call.Argument = Argument;
  }
  auto Found = mCalls.find(std::string(Service));
  if (Found == mCalls.end()) {
    Found = mCalls.emplace(std::string(Service), 0).first;
  }
  const uint64_t Ordinal = ++Found->second;
  // Every aimed rule counts the call, even when an earlier rule fires; the first rule that fires
  // decides.
  FaultDecision Decision{FaultDecision::Proceed, EFI_SUCCESS, Ordinal, {}};
  for (size_t I = 0; I < mRules.size(); I++) {
    const FaultRule& Rule = mRules[I];
    if (Rule.Service != Service) {
      continue;
    }
    uint64_t Counted = Ordinal;
    if (Rule.Aimed()) {
      if (!AimMatches(Rule, Call)) {
        continue;
      }
      // Counts only the calls that match the aims. With Ordinal 2 and a first call from another
      // caller, the rule fires on the service's third call, where Counted is 2 and Ordinal is 3.
      Counted = ++mAimedCounts[I];
    }
    const bool Fires = Rule.Ordinal == 0 || Rule.Ordinal == Counted;
    if (Fires && Decision.What == FaultDecision::Proceed) {
      // The decision reports the service-wide ordinal, even when an aimed rule fired by its own
      // count.
      Decision = {Rule.PowerLoss ? FaultDecision::PowerLoss : FaultDecision::Fail, Rule.Status,
                  Ordinal, AimText(Rule)};
    }
  }
  return Decision;
}

uint64_t FaultPlan::Calls(std::string_view Service) const {
  const auto Found = mCalls.find(std::string(Service));
  return Found == mCalls.end() ? 0 : Found->second;
}

} // namespace emu
