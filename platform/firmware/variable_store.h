// Non-volatile variables that outlive a boot: the regular store and the hardware-error-record
// store, each with its capacity. The platform keeps one across boots; the firmware applies the
// variable rules on top of it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu {

struct Variable {
  std::u16string Name;
  EFI_GUID Guid{};
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
};

// Bytes a variable takes in a store: a fixed header, its name with the terminating NUL, its data.
inline constexpr uint64_t kVariableHeaderSize = 32;
uint64_t VariableFootprint(std::u16string_view Name, uint64_t DataSize);

struct VariableLimits {
  uint64_t Capacity = 64 * 1024;       // bytes of all variables of the store
  uint64_t MaxVariableSize = 8 * 1024; // name and data of one variable
};

// One store of variables, ordered by when each was first written (the order of
// GetNextVariableName); looked up by name and vendor GUID.
class VariableTable {
public:
  explicit VariableTable(VariableLimits Limits = {}) : mLimits(Limits) {}

  const Variable* Find(std::u16string_view Name, const EFI_GUID& Guid) const;
  Variable* Find(std::u16string_view Name, const EFI_GUID& Guid);
  // Writes without the firmware's rules (scenarios preload variables this way); a new variable
  // goes to the end of the order.
  void Put(std::u16string_view Name, const EFI_GUID& Guid, uint32_t Attributes,
           std::span<const uint8_t> Data);
  bool Erase(std::u16string_view Name, const EFI_GUID& Guid);
  void Clear();

  const std::vector<Variable>& All() const { return mVariables; }
  const VariableLimits& Limits() const { return mLimits; }
  void SetLimits(VariableLimits Limits) { mLimits = Limits; }
  uint64_t Used() const { return mUsed; }
  uint64_t Remaining() const { return mUsed >= mLimits.Capacity ? 0 : mLimits.Capacity - mUsed; }

private:
  // Vendor GUID bytes, then name; looked up by view, so that a look-up allocates nothing.
  struct Key {
    std::array<uint8_t, sizeof(EFI_GUID)> Guid;
    std::u16string Name;
  };
  struct KeyView {
    std::array<uint8_t, sizeof(EFI_GUID)> Guid;
    std::u16string_view Name;
  };
  struct KeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& Left, const B& Right) const {
      if (Left.Guid != Right.Guid) {
        return Left.Guid < Right.Guid;
      }
      return std::u16string_view(Left.Name) < std::u16string_view(Right.Name);
    }
  };
  static KeyView MakeKey(std::u16string_view Name, const EFI_GUID& Guid);

  VariableLimits mLimits;
  std::vector<Variable> mVariables;
  std::map<Key, size_t, KeyLess> mIndex;
  uint64_t mUsed = 0;
};

// What survives a reset: regular non-volatile variables and hardware error records.
struct VariableStore {
  VariableTable NonVolatile{VariableLimits{64 * 1024, 8 * 1024}};
  VariableTable HardwareErrors{VariableLimits{32 * 1024, 4 * 1024}};
  // A firmware without a hardware-error-record store refuses the HR attribute in SetVariable
  // (EFI_INVALID_PARAMETER) and in QueryVariableInfo (EFI_UNSUPPORTED), as stock firmware does.
  bool HardwareErrorRecords = true;
};

} // namespace emu
