// The store driver's pieces: the firmware's own services kept before wrapping, the wrappers that
// keep hardware error records and watch calls, and the log of what they saw.
#pragma once

#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/protocols/rsc_handler.h"
#include "tests/firmware/drivers/HwErrRecStoreDxe/store_log.h"

struct FIRMWARE_SERVICES {
  EFI_GET_VARIABLE GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
  EFI_GET_TIME GetTime;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  EFI_RSC_HANDLER_UNREGISTER RscUnregister;
};

extern FIRMWARE_SERVICES mFirmware;
extern STORE_LOG mStoreLog;

// Puts the variable-service wrappers into the runtime-services table.
VOID WrapRuntimeServices();
// Puts the watching wrappers of a few boot services into the boot-services table.
VOID WrapBootServices();
// Puts a watching wrapper of Unregister into the status-code handler protocol.
VOID WrapRscUnregister(EFI_RSC_HANDLER_PROTOCOL* Rsc);

// The entry for a call, or none when it is not listed: runtime calls before the
// exit-boot-services group are only counted, boot-service calls only listed inside the exit.
STORE_LOG_CALL* LogCallStart(STORE_SERVICE Service, const CHAR16* Name, UINT32 Attributes,
                             UINTN DataSize, UINT64 Caller);
VOID LogCallEnd(STORE_LOG_CALL* Call, EFI_STATUS Status);
// The exit probe: a pool block to free at the progress code, made at load; and the calls.
VOID PrepareExitProbe();
VOID RunExitProbe();
// The interrupt flag of the processor.
BOOLEAN InterruptsEnabled();
// The task priority level, read by raising to TPL_HIGH_LEVEL and restoring; only while boot
// services are there.
UINT8 CurrentTpl();
