// The variable services the runtime stand-in puts in front of the firmware's own.
#pragma once

#include "common/firmware_services/efi_runtime_services.h"

// The firmware's services, called for every variable that is not a record. The pointers are
// converted when the operating system sets its virtual address map.
struct FIRMWARE_VARIABLES {
  EFI_GET_VARIABLE GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
};
extern FIRMWARE_VARIABLES mFirmwareVariables;

// Keeps the firmware's four variable services and puts the store's in their slots.
VOID PutRecordVariables(EFI_RUNTIME_SERVICES* Runtime);
