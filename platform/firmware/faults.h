// Fault injection: a firmware call, by its service name and ordinal, fails with a chosen status
// or ends the boot as a power loss would.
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
  uint64_t Ordinal = 1; // the Nth call of that service in this boot, from 1; 0 means every call
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  bool PowerLoss = false; // end the boot at that call instead of failing it
};

struct FaultDecision {
  enum Action { Proceed, Fail, PowerLoss } What = Proceed;
  EFI_STATUS Status = EFI_SUCCESS;
  uint64_t Ordinal = 0;
};

class FaultPlan {
public:
  void Add(FaultRule Rule) { mRules.push_back(std::move(Rule)); }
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

  // Counts one call of the service and says what to do with it.
  FaultDecision OnCall(std::string_view Service);
  uint64_t Calls(std::string_view Service) const;
  // Every service called so far with its count: what a sweep can fail one call at a time.
  const std::unordered_map<std::string, uint64_t>& CallCounts() const { return mCalls; }

private:
  std::vector<FaultRule> mRules;
  std::unordered_map<std::string, uint64_t> mCalls;
};

} // namespace emu
