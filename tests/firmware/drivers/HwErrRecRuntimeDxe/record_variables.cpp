// The variable services with a hardware-error-record store in front: HwErrRec#### under the
// hardware-error vendor GUID are answered from the record slots, every other variable by the
// firmware. Runs before and after exit boot services alike, so it uses no boot service.
#include "tests/firmware/drivers/HwErrRecRuntimeDxe/record_variables.h"

#include "common/base/memory.h"
#include "common/firmware_services/layouts/cper.h"
#include "tests/firmware/drivers/HwErrRecRuntimeDxe/record_store.h"

FIRMWARE_VARIABLES mFirmwareVariables = {};

namespace {

constexpr UINT32 kAccess =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kRecordAttributes = kAccess | EFI_VARIABLE_HARDWARE_ERROR_RECORD;

BOOLEAN IsRecordGuid(const EFI_GUID* Guid) {
  return Guid != nullptr && CompareGuid(Guid, &EFI_HARDWARE_ERROR_VARIABLE);
}

// Writes a record's name and GUID for GetNextVariableName, or asks for a larger name buffer.
EFI_STATUS ReturnName(const STORED_RECORD* Record, UINTN* NameSize, CHAR16* Name, EFI_GUID* Guid) {
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (*NameSize < RECORD_NAME_BYTES) {
    *NameSize = RECORD_NAME_BYTES;
    return EFI_BUFFER_TOO_SMALL;
  }
  FormatRecordName(Record->Index, Name);
  *NameSize = RECORD_NAME_BYTES;
  *Guid = EFI_HARDWARE_ERROR_VARIABLE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RecordGetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes,
                                    UINTN* DataSize, VOID* Data) {
  if (!IsRecordGuid(Guid)) {
    return mFirmwareVariables.GetVariable(Name, Guid, Attributes, DataSize, Data);
  }
  UINT16 Index = 0;
  if (Name == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const STORED_RECORD* Record = RecordNameIndex(Name, &Index) ? FindRecord(Index) : nullptr;
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Attributes != nullptr) {
    *Attributes = kRecordAttributes;
  }
  if (*DataSize < Record->Size) {
    *DataSize = Record->Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CopyMem(Data, Record->Data, Record->Size);
  *DataSize = Record->Size;
  return EFI_SUCCESS;
}

// The firmware's variables first, then the records.
EFI_STATUS EFIAPI RecordGetNextVariableName(UINTN* NameSize, CHAR16* Name, EFI_GUID* Guid) {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Index = 0;
  if (IsRecordGuid(Guid) && RecordNameIndex(Name, &Index)) {
    const STORED_RECORD* Record = FindRecord(Index);
    if (Record != nullptr) {
      return ReturnName(NextRecord(Record), NameSize, Name, Guid);
    }
  }
  EFI_STATUS Status = mFirmwareVariables.GetNextVariableName(NameSize, Name, Guid);
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }
  return ReturnName(NextRecord(nullptr), NameSize, Name, Guid);
}

EFI_STATUS EFIAPI RecordSetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                                    UINTN DataSize, const VOID* Data) {
  const BOOLEAN RecordAttribute = (Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0;
  if (!IsRecordGuid(Guid) && !RecordAttribute) {
    return mFirmwareVariables.SetVariable(Name, Guid, Attributes, DataSize, Data);
  }
  UINT16 Index = 0;
  if (!IsRecordGuid(Guid) || !RecordNameIndex(Name, &Index)) {
    return EFI_INVALID_PARAMETER;
  }
  STORED_RECORD* Record = FindRecord(Index);
  if (DataSize == 0 || (Attributes & kAccess) == 0) {
    if (Record == nullptr) {
      return EFI_NOT_FOUND;
    }
    ZeroMem(Record, sizeof(*Record));
    return EFI_SUCCESS;
  }
  if (Attributes != kRecordAttributes || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return PutRecord(Index, Data, DataSize);
}

EFI_STATUS EFIAPI RecordQueryVariableInfo(UINT32 Attributes, UINT64* MaximumStorage,
                                          UINT64* RemainingStorage, UINT64* MaximumSize) {
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) == 0) {
    return mFirmwareVariables.QueryVariableInfo(Attributes, MaximumStorage, RemainingStorage,
                                                MaximumSize);
  }
  if (Attributes != kRecordAttributes || MaximumStorage == nullptr || RemainingStorage == nullptr ||
      MaximumSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *MaximumStorage = RECORD_SLOTS * RECORD_MAX_SIZE;
  *RemainingStorage = FreeRecordSlots() * RECORD_MAX_SIZE;
  *MaximumSize = RECORD_MAX_SIZE;
  return EFI_SUCCESS;
}

} // namespace

VOID PutRecordVariables(EFI_RUNTIME_SERVICES* Runtime) {
  mFirmwareVariables.GetVariable = Runtime->GetVariable;
  mFirmwareVariables.GetNextVariableName = Runtime->GetNextVariableName;
  mFirmwareVariables.SetVariable = Runtime->SetVariable;
  mFirmwareVariables.QueryVariableInfo = Runtime->QueryVariableInfo;
  Runtime->GetVariable = RecordGetVariable;
  Runtime->GetNextVariableName = RecordGetNextVariableName;
  Runtime->SetVariable = RecordSetVariable;
  Runtime->QueryVariableInfo = RecordQueryVariableInfo;
}
