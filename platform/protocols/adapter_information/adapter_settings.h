// Settings of the board's adapter information instances and what they observed: every
// GetSupportedTypes and GetInformation call with its type and outcome, for the report and tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu {

// One information block an adapter hands out for a type; Status, when set, is returned instead.
struct AdapterInfoBlockSpec {
  EFI_GUID Type{};
  std::vector<uint8_t> Data;
  std::optional<EFI_STATUS> Status;
};

// One adapter: a handle with EFI_ADAPTER_INFORMATION_PROTOCOL and, when DevicePath is not empty,
// EFI_DEVICE_PATH_PROTOCOL with these bytes (taken as given, so a broken path stays broken).
struct AdapterSpec {
  std::string Name;
  std::vector<EFI_GUID> SupportedTypes; // in the order GetSupportedTypes lists them
  std::vector<AdapterInfoBlockSpec> Blocks;
  std::vector<uint8_t> DevicePath;
  EFI_STATUS SupportedTypesStatus = EFI_SUCCESS; // what GetSupportedTypes returns
};

struct AdapterSet {
  std::vector<AdapterSpec> Adapters;
};

struct AdapterCall {
  size_t Adapter = 0; // index in AdapterSet
  std::string Member; // "GetSupportedTypes", "GetInformation", "SetInformation"
  std::optional<EFI_GUID> Type;
  EFI_STATUS Status = EFI_SUCCESS;
  uint64_t Size = 0; // bytes of the block or the type array handed out
};

struct AdapterObservations {
  std::vector<AdapterSpec> Adapters;
  std::vector<AdapterCall> Calls;
};

} // namespace emu
