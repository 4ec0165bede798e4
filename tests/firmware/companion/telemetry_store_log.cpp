// Reads and checks the store driver's log of the calls made inside ExitBootServices.
#include "tests/firmware/companion/telemetry_store_log.h"

#include "common/base/memory.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// An unlisted service number still gives a printable name, so its call is not lost from the log.
const CHAR8* ServiceName(UINT8 Service) {
  switch (Service) {
  case StoreGetVariable:
    return "GetVariable";
  case StoreSetVariable:
    return "SetVariable";
  case StoreGetNextVariableName:
    return "GetNextVariableName";
  case StoreQueryVariableInfo:
    return "QueryVariableInfo";
  case StoreGetTime:
    return "GetTime";
  case StoreLocateProtocol:
    return "LocateProtocol";
  case StoreAllocatePool:
    return "AllocatePool";
  case StoreFreePool:
    return "FreePool";
  case StoreRscUnregister:
    return "Unregister (status-code handler)";
  case StoreSmbiosGetNext:
    return "SMBIOS GetNext";
  case StoreGetMemoryMap:
    return "GetMemoryMap";
  default:
    return "?";
  }
}

// Matches the whole name, not a prefix: after the last character of Name the logged name must end
// too. A logged name that fills its array without a terminator never matches.
BOOLEAN NameIs(const STORE_LOG_CALL* Call, const CHAR16* Name) {
  UINTN Index = 0;
  for (; Name[Index] != 0; Index++) {
    // The bound is tested before the array is read, so a long Name cannot run past the logged
    // characters.
    if (Index >= STORE_LOG_NAME_CHARS || Call->Name[Index] != Name[Index]) {
      return FALSE;
    }
  }
  return Index < STORE_LOG_NAME_CHARS && Call->Name[Index] == 0;
}

// Calls of other images are printed once per service and caller, with their number.
VOID PrintCall(const STORE_LOG_CALL* Call, BOOLEAN FromBoard, UINT64 BoardBase, UINTN Times) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, Call->Phase == StoreInsideExit ? "inside ExitBootServices: "
                                                  : "after ExitBootServices: ");
  LineAscii(&Line, ServiceName(Call->Service));
  if (Call->Name[0] != 0) {
    LineAscii(&Line, " ");
    for (UINTN Index = 0; Index < STORE_LOG_NAME_CHARS && Call->Name[Index] != 0; Index++) {
      const CHAR8 Char[2] = {static_cast<CHAR8>(Call->Name[Index]), 0};
      LineAscii(&Line, Char);
    }
  }
  // A call from the board driver is printed as an offset into its image, which does not depend on
  // where the image was loaded: caller 0x7E001234 with base 0x7E000000 gives 0x1234.
  if (FromBoard) {
    LineAscii(&Line, " from BoardInitDxe+");
    LineHex(&Line, Call->Caller - BoardBase, 1);
  } else {
    LineAscii(&Line, " from ");
    LineHex(&Line, Call->Caller, 1);
  }
  if (Call->Tpl != STORE_TPL_UNKNOWN) {
    LineAscii(&Line, " TPL ");
    LineDecimal(&Line, Call->Tpl);
  }
  LineAscii(&Line, " IF ");
  LineDecimal(&Line, Call->InterruptsOn);
  LineAscii(&Line, "->");
  LineDecimal(&Line, Call->InterruptsOnAfter);
  LineAscii(&Line, " BootServices ");
  LineAscii(&Line, Call->BootServicesSet != 0 ? "set" : "null");
  LineAscii(&Line, " status ");
  LineHex(&Line, Call->Status, 1);
  if (Times > 1) {
    LineAscii(&Line, ", ");
    LineDecimal(&Line, Times);
    LineAscii(&Line, " such calls");
  }
  LinePrint(&Line);
}

// Name, status and interrupt state are left out of the comparison, so a grouped line shows those
// of the first call only.
BOOLEAN SameCall(const STORE_LOG_CALL* Left, const STORE_LOG_CALL* Right) {
  return Left->Service == Right->Service && Left->Caller == Right->Caller &&
         Left->Phase == Right->Phase;
}

// How often a call of another image recurs from Index on; 0 when it was printed before.
UINTN Repeats(const STORE_LOG* Log, UINTN Count, UINTN Index) {
  // For calls A, B, A the results are 2, 1 and 0: the first A is printed with its total, and the
  // second is skipped because an earlier entry matches it.
  for (UINTN Earlier = 0; Earlier < Index; Earlier++) {
    if (SameCall(&Log->Calls[Earlier], &Log->Calls[Index])) {
      return 0;
    }
  }
  UINTN Times = 0;
  for (UINTN Later = Index; Later < Count; Later++) {
    Times += SameCall(&Log->Calls[Later], &Log->Calls[Index]) ? 1 : 0;
  }
  return Times;
}

// What the firmware's services did when the store's handler called them at the progress code.
VOID PrintProbes(const STORE_LOG* Log) {
  // Bounded by the array as well as by the count, so a larger ProbeCount cannot lead the loop past
  // the stored probes.
  for (UINTN Index = 0; Index < Log->ProbeCount && Index < STORE_PROBES; Index++) {
    const STORE_PROBE* Probe = &Log->Probes[Index];
    CONSOLE_LINE Line;
    LineStart(&Line);
    LineAscii(&Line, "probe at the exit-boot-services code: ");
    LineAscii(&Line, ServiceName(Probe->Service));
    LineAscii(&Line, " IF ");
    LineDecimal(&Line, Probe->InterruptsOn);
    LineAscii(&Line, "->");
    LineDecimal(&Line, Probe->InterruptsOnAfter);
    LineAscii(&Line, " status ");
    LineHex(&Line, Probe->Status, 1);
    LinePrint(&Line);
  }
  // Printed for the reader of the log, with no check attached. ExitBootServices accepts only the
  // current map key, so a key changed by freeing pool would make the caller's key stale.
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "probe: memory-map key ");
  LineHex(&Line, Log->MapKeyBeforeFree, 1);
  LineAscii(&Line, " before freeing a ");
  LineDecimal(&Line, STORE_PROBE_POOL_SIZE);
  LineAscii(&Line, "-byte pool block, ");
  LineHex(&Line, Log->MapKeyAfterFree, 1);
  LineAscii(&Line, Log->MapKeyBeforeFree == Log->MapKeyAfterFree ? " after: unchanged"
                                                                 : " after: changed");
  LinePrint(&Line);
}

} // namespace

// Reports the check itself and returns null when the table has no such entry; both telemetry
// commands then stop early. CompanionTelemetry calls it before leaving boot services and keeps the
// pointer for use afterwards.
STORE_LOG* FindStoreLog() {
  STORE_LOG* Log = nullptr;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, &HW_ERR_REC_STORE_LOG_GUID)) {
      Log = static_cast<STORE_LOG*>(gST->ConfigurationTable[Index].VendorTable);
    }
  }
  ReportCheck(Log != nullptr, "HwErrRecStoreDxe resident, its log in the configuration table",
              nullptr);
  return Log;
}

// Call it after ExitBootServices has succeeded, with the board image's base and size read
// beforehand. It first judges how the exit progress code was seen, then walks the logged calls
// once, printing them and gathering the flags that the checks at the end report.
VOID CheckExitBootServicesLog(const STORE_LOG* Log, UINT64 BoardBase, UINT64 BoardSize) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "seen ");
  LineDecimal(&Detail, Log->ExitCodeCount);
  LineAscii(&Detail, " times, ");
  LineDecimal(&Detail, Log->ExitCodesBeforeGroup);
  LineAscii(&Detail, " before the group; TPL ");
  LineDecimal(&Detail, Log->ExitCodeTpl);
  LineAscii(&Detail, ", IF ");
  LineDecimal(&Detail, Log->ExitCodeInterruptsOn);
  LineAscii(&Detail, "; the group's notify ran at TPL ");
  LineDecimal(&Detail, Log->TplInGroup);
  LineAscii(&Detail, ", IF ");
  LineDecimal(&Detail, Log->InterruptsInGroup);
  ReportCheck(Log->StatusCodeHandlerRegistered != 0 && Log->ExitGroupRan != 0 &&
                  Log->ExitCodeCount == 1 && Log->ExitCodesBeforeGroup == 0,
              "a TPL_HIGH_LEVEL handler saw 0x03101019 once, after the exit-boot-services group",
              &Detail);
  PrintProbes(Log);

  // The first two flags start TRUE and one offending call clears them; the other three start FALSE
  // and need a matching call. A log without any board call therefore passes the first two checks
  // and fails the last three.
  BOOLEAN OnlyVariables = TRUE;
  BOOLEAN InterruptsKept = TRUE;
  BOOLEAN HealthStored = FALSE;
  BOOLEAN RecordStored = FALSE;
  BOOLEAN Unregistered = FALSE;
  // Clamped to the array's size, since this count bounds every index into Calls, including those
  // in Repeats.
  const UINTN Count = Log->CallCount < STORE_LOG_CALLS ? Log->CallCount : STORE_LOG_CALLS;
  for (UINTN Index = 0; Index < Count; Index++) {
    const STORE_LOG_CALL* Call = &Log->Calls[Index];
    // The subtraction runs only once Caller is known to be at or above the base, so it cannot
    // wrap. With base 0x1000 and size 0x200, 0x11FF is inside and 0x1200 is not.
    const BOOLEAN FromBoard = Call->Caller >= BoardBase && Call->Caller - BoardBase < BoardSize;
    // Board calls are printed one by one, while those of other images are grouped, with 0 meaning
    // already printed.
    const UINTN Times = FromBoard ? 1 : Repeats(Log, Count, Index);
    if (Times != 0) {
      PrintCall(Call, FromBoard, BoardBase, Times);
    }
    // Calls of other images, and calls made after the exit, are printed but not judged.
    if (!FromBoard || Call->Phase != StoreInsideExit) {
      continue;
    }
    // Unregistering the handler is expected here although it is no variable service, so it must
    // leave the loop before the test that clears OnlyVariables. Only a successful call counts.
    if (Call->Service == StoreRscUnregister) {
      Unregistered = Unregistered || Call->Status == EFI_SUCCESS;
      continue;
    }
    if (Call->Service != StoreGetVariable && Call->Service != StoreSetVariable) {
      OnlyVariables = FALSE;
    }
    if (Call->InterruptsOn != Call->InterruptsOnAfter) {
      InterruptsKept = FALSE;
    }
    // A failed SetVariable proves nothing, so only successful ones count. HwErrRec0003 is the
    // record described by gRecordType0, whose index is 3.
    if (Call->Service == StoreSetVariable && Call->Status == EFI_SUCCESS) {
      HealthStored = HealthStored || NameIs(Call, u"MotherBoardHealth");
      RecordStored = RecordStored || NameIs(Call, u"HwErrRec0003");
    }
  }
  LineStart(&Detail);
  LineDecimal(&Detail, Log->CallCount);
  LineAscii(&Detail, " calls listed, ");
  LineDecimal(&Detail, Log->CallsDropped);
  LineAscii(&Detail, " dropped");
  // The checks that follow rest on the listed calls alone, so a dropped call would leave them
  // incomplete; this check makes that visible.
  ReportCheck(Log->CallsDropped == 0, "every call inside and after ExitBootServices listed",
              &Detail);
  ReportCheck(OnlyVariables,
              "BoardInitDxe inside ExitBootServices: only runtime GetVariable and SetVariable "
              "(no boot service, allocation, GetTime or QueryVariableInfo)",
              nullptr);
  ReportCheck(InterruptsKept,
              "BoardInitDxe inside ExitBootServices: every runtime call left the interrupt flag "
              "as it found it",
              nullptr);
  // This and the next check show that the writes happened during the exit; CompanionTelemetry
  // compares the stored bytes separately, through CheckHealthVariable and CheckHwErrRec.
  ReportCheck(HealthStored, "BoardInitDxe stored MotherBoardHealth inside ExitBootServices",
              nullptr);
  ReportCheck(RecordStored, "BoardInitDxe stored HwErrRec0003 inside ExitBootServices", nullptr);
  ReportCheck(Unregistered,
              "BoardInitDxe unregistered its status-code handler inside ExitBootServices", nullptr);
}
