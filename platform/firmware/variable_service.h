// The variable part of the firmware core: GetVariable, GetNextVariableName, SetVariable and
// QueryVariableInfo over the volatile table of this boot and the non-volatile store carried from
// boot to boot, with the UEFI attribute rules and runtime-only visibility after boot services.
#pragma once

#include <optional>
#include <string_view>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/firmware/variable_store.h"

namespace emu {

class Core;

class VariableService {
public:
  // Uses Store when given (kept by the platform from boot to boot), else a store of its own.
  VariableService(Core& Owner, VariableStore* Store, VariableLimits VolatileLimits);
  VariableService(const VariableService&) = delete;
  VariableService& operator=(const VariableService&) = delete;

  EFI_STATUS GetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes,
                         UINTN* DataSize, void* Data);
  EFI_STATUS GetNextVariableName(UINTN* NameSize, CHAR16* Name, EFI_GUID* Guid);
  // A refused write is recorded (VariableRefused), as is one the fault plan fails (NoteRefused).
  // A write the rules refuse is recorded (VariableRefused), and so is one the fault plan fails
  // before it reaches the store (NoteRefused).
  EFI_STATUS SetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                         UINTN DataSize, const void* Data);
  void NoteRefused(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize,
                   EFI_STATUS Status);
  EFI_STATUS QueryVariableInfo(UINT32 Attributes, UINT64* MaximumStorage, UINT64* Remaining,
                               UINT64* MaximumSize);
  const Variable* Lookup(std::u16string_view Name, const EFI_GUID& Guid) const;
  VariableStore& NonVolatile() { return *mStore; }
  const VariableTable& Volatile() const { return mVolatile; }

private:
  std::optional<std::u16string_view> BoundedName(const CHAR16* Name, std::string_view Service);
  EFI_STATUS Write(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize,
                   const void* Data);

  Core& mCore;
  VariableStore mOwnStore;
  VariableStore* mStore;
  VariableTable mVolatile;
};

} // namespace emu
