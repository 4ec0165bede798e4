// Fault injection: a firmware call, by its service name and ordinal, fails with a chosen status
// or ends the boot as a power loss would. A rule can be aimed at one caller, one device instance
// or one argument; its ordinal then counts only the calls it is aimed at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu {

// The service name every pool allocation counts under as well as its own call's name, so that
// "the Nth allocation" can fail whether it came from AllocatePool or LocateHandleBuffer.
inline constexpr std::string_view kPoolAllocationService = "PoolAllocation";

struct FaultRule {
  std::string Service;  // e.g. "AllocatePool", "LocateProtocol", "SetVariable", "SMBIOS.Add"
  uint64_t Ordinal = 1; // the Nth aimed call of that service in this boot, from 1; 0: every one
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  bool PowerLoss = false; // end the boot at that call instead of failing it
  // Aims; an empty one matches every call. Caller: the image ("DiskCapsuleDxe"), the callback
  // ("DiskCapsuleDxe:OnDriversConnected") or its function alone ("OnDriversConnected").
  // Instance: the device the call goes to (a volume's or a firmware-management instance's name).
  // Argument: the call's subject (a variable or file name, a protocol GUID), without regard to
  // case.
  std::string Caller = {};
  std::string Instance = {};
  std::string Argument = {};

  bool Aimed() const { return !Caller.empty() || !Instance.empty() || !Argument.empty(); }
};

// What a call is, for aimed rules: who makes it, which device it reaches, and its subject.
struct FaultCall {
  std::string_view Image;
  std::string_view Callback;
  std::string_view Instance;
  std::string_view Argument;
};

struct FaultDecision {
  enum Action { Proceed, Fail, PowerLoss } What = Proceed;
  EFI_STATUS Status = EFI_SUCCESS;
  uint64_t Ordinal = 0;
  std::string Aim; // the rule's aims as text ("caller X, argument Y"); empty for a plain rule
};

class FaultPlan {
public:
  void Add(FaultRule Rule) {
    mRules.push_back(std::move(Rule));
    mAimedCounts.push_back(0);
  }
  void FailCall(std::string Service, uint64_t Ordinal, EFI_STATUS Status) {
    Add({std::move(Service), Ordinal, Status, false});
  }
  void FailAllocation(uint64_t Ordinal, EFI_STATUS Status = EFI_OUT_OF_RESOURCES) {
    FailCall(std::string(kPoolAllocationService), Ordinal, Status);
  }
  void PowerLossAt(std::string Service, uint64_t Ordinal) {
    Add({std::move(Service), Ordinal, EFI_SUCCESS, true});
  }
  const std::vector<FaultRule>& Rules() const { return mRules; }

  // The instance and argument of the call about to enter; taken by the next OnCall. A service
  // that knows them sets them just before it enters.
  void AimNext(std::string_view Service, std::string Instance, std::string Argument) {
    mNextService = Service;
    mNextInstance = std::move(Instance);
    mNextArgument = std::move(Argument);
  }

  // Whether a rule for this service is aimed at an argument: only then need a service work out
  // its argument's text.
  bool WantsArgument(std::string_view Service) const {
    for (const FaultRule& Rule : mRules) {
      if (!Rule.Argument.empty() && Rule.Service == Service) {
        return true;
      }
    }
    return false;
  }

  // Counts one call of the service and says what to do with it.
  FaultDecision OnCall(std::string_view Service, FaultCall Call = {});
  uint64_t Calls(std::string_view Service) const;
  // Every service called so far with its count: what a sweep can fail one call at a time.
  const std::unordered_map<std::string, uint64_t>& CallCounts() const { return mCalls; }

private:
  std::vector<FaultRule> mRules;
  std::vector<uint64_t> mAimedCounts; // per rule: the aimed calls seen so far
  std::unordered_map<std::string, uint64_t> mCalls;
  std::string mNextService;
  std::string mNextInstance;
  std::string mNextArgument;
};

// The rule's aims as text, e.g. "instance disk0, argument CapUptBkTemp"; empty when not aimed.
std::string AimText(const FaultRule& Rule);
// Whether the rule's aims all match the call.
bool AimMatches(const FaultRule& Rule, const FaultCall& Call);

} // namespace emu
