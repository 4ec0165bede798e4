// The variables of the telemetry run: the stale and foreign HwErrRec#### records and
// "MotherBoardHealth" the companion creates before ready to boot, and the checks of what the
// board driver stored. Only runtime services are used, so the checks also run after
// ExitBootServices.
#pragma once

#include "tests/firmware/companion/telemetry_expected.h"

// QueryVariableInfo(0xF) answered; HwErrRec0000 (a stale record of the third telemetry type),
// HwErrRec0001 (another component's record) and "MotherBoardHealth" created. Reports each.
VOID SeedTelemetryVariables();

VOID CheckHealthVariable(const CHAR8* CheckName, const UINT8* Expected);
VOID CheckHwErrRec(const EXPECTED_HW_ERR_REC* Expected, const EFI_GUID* Uuid);
// HwErrRec0001 as the companion wrote it.
VOID CheckForeignRecordKept();
VOID CheckHwErrRecAbsent(UINT16 Index);

// The UUID of the SMBIOS system-information structure (type 1, bytes 8 to 23).
BOOLEAN SmbiosSystemUuid(EFI_GUID* Uuid);
