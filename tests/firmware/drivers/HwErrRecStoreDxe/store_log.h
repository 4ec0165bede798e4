// What the hardware-error-record store driver saw, laid out for the companion: the driver
// installs this log in the configuration table under HW_ERR_REC_STORE_LOG_GUID, and the companion
// reads it before and after ExitBootServices. Also the vendor GUID the records are kept under.
#pragma once

#include "common/firmware_services/efi_types.h"

// Configuration-table name of the log.
inline constexpr EFI_GUID HW_ERR_REC_STORE_LOG_GUID = {
    0x5E0B6D43, 0x1C2A, 0x4F7E, {0x9A, 0x61, 0x3B, 0xD2, 0x70, 0x84, 0xC5, 0x19}};
// Vendor GUID of the ordinary non-volatile variables that hold the hardware error records.
inline constexpr EFI_GUID HW_ERR_REC_STORE_VARIABLE_GUID = {
    0xB7A3E0C2, 0x6D15, 0x4A8F, {0x8E, 0x27, 0x54, 0x0C, 0x9B, 0x3F, 0x1D, 0x66}};

// The wrapped service a call went to.
enum STORE_SERVICE : UINT8 {
  StoreGetVariable = 1,
  StoreSetVariable = 2,
  StoreGetNextVariableName = 3,
  StoreQueryVariableInfo = 4,
  StoreGetTime = 5,
  // Boot services, listed only inside ExitBootServices, where a driver should call none.
  StoreLocateProtocol = 6,
  StoreAllocatePool = 7,
  StoreFreePool = 8,
  // EFI_RSC_HANDLER_PROTOCOL's Unregister, listed like the boot services.
  StoreRscUnregister = 9,
  // Calls the store's own status-code handler makes as a probe (never listed as calls).
  StoreSmbiosGetNext = 10,
  StoreGetMemoryMap = 11,
};

// When a call came: before the exit-boot-services group ran, inside ExitBootServices (the group
// ran), or after ExitBootServices returned (the companion marks that in the log).
enum STORE_PHASE : UINT8 {
  StoreBeforeExit = 0,
  StoreInsideExit = 1,
  StoreAfterExit = 2,
};

inline constexpr UINTN STORE_LOG_NAME_CHARS = 24;
inline constexpr UINTN STORE_LOG_CALLS = 128;
inline constexpr UINT8 STORE_TPL_UNKNOWN = 0xFF;

struct STORE_LOG_CALL {
  UINT8 Service;           // STORE_SERVICE
  UINT8 Phase;             // STORE_PHASE
  UINT8 InterruptsOn;      // interrupt flag when the call came
  UINT8 InterruptsOnAfter; // interrupt flag when the firmware's service returned
  UINT8 Tpl;               // task priority level, read inside ExitBootServices only
  UINT8 BootServicesSet;   // the system table's boot-services pointer was not null
  UINT8 Reserved[2];
  UINT32 Attributes;                 // as passed (SetVariable, QueryVariableInfo)
  UINT32 DataSize;                   // as passed (SetVariable, AllocatePool)
  UINT64 Status;                     // the wrapper's answer
  UINT64 Caller;                     // return address: which image made the call
  CHAR16 Name[STORE_LOG_NAME_CHARS]; // variable name, cut short and always terminated
};
static_assert(sizeof(STORE_LOG_CALL) == 80);

// One call the store's status-code handler made itself at the exit-boot-services progress code,
// to find out what the firmware's services do there.
struct STORE_PROBE {
  UINT8 Service;           // STORE_SERVICE
  UINT8 InterruptsOn;      // interrupt flag before the call
  UINT8 InterruptsOnAfter; // and after it
  UINT8 Reserved[5];
  UINT64 Status;
};
static_assert(sizeof(STORE_PROBE) == 16);

inline constexpr UINTN STORE_PROBES = 8;
// The block the probe frees, as large as the board driver's record reservation.
inline constexpr UINTN STORE_PROBE_POOL_SIZE = 256;

struct STORE_LOG {
  UINT32 CallsBeforeExit; // wrapped calls before the exit-boot-services group ran (not listed)
  UINT32 CallCount;       // calls listed in Calls, from the group on
  UINT32 CallsDropped;    // calls from the group on that did not fit
  UINT8 ExitGroupRan;     // the driver's exit-boot-services event ran
  UINT8 InterruptsInGroup;
  UINT8 TplInGroup;
  UINT8 ExitCodeInterruptsOn;  // interrupt flag when the exit-boot-services progress code came
  UINT32 ExitCodeCount;        // exit-boot-services progress codes seen by a TPL_HIGH_LEVEL handler
  UINT32 ExitCodesBeforeGroup; // of which before the group had run
  UINT8 ExitCodeTpl;
  UINT8 StatusCodeHandlerRegistered;
  UINT8 ExitReturned; // set by the companion once ExitBootServices returned
  UINT8 ProbeAtExit;  // set by the companion: probe the services at the progress code
  UINT8 ProbeCount;
  UINT8 Reserved[3];
  UINT64 MapKeyBeforeFree; // memory-map keys around the probe's FreePool
  UINT64 MapKeyAfterFree;
  STORE_PROBE Probes[STORE_PROBES];
  STORE_LOG_CALL Calls[STORE_LOG_CALLS];
};
static_assert(sizeof(STORE_LOG) ==
              48 + STORE_PROBES * sizeof(STORE_PROBE) + STORE_LOG_CALLS * sizeof(STORE_LOG_CALL));
