// Motherboard health at exit boot services: the boot-time average, the telemetry table's
// first-type record, and the later hardware-error-record pass. Runs at TPL_HIGH_LEVEL inside
// exit boot services, so it uses no boot service and allocates nothing.
#include "board/telemetry/motherboard_health.h"

#include "board/startup/startup.h"
#include "board/telemetry/acpi_tables.h"
#include "board/telemetry/hw_err_rec.h"
#include "board/telemetry/ptdt.h"
#include "board/telemetry/telemetry_records.h"
#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/services.h"

static const CHAR16 MOTHERBOARD_HEALTH_NAME[] = u"MotherBoardHealth";
inline constexpr UINT32 MOTHERBOARD_HEALTH_ATTRIBUTES = 0x7;
// Reported when the operating-system loader starts; acknowledged and otherwise ignored.
inline constexpr EFI_STATUS_CODE_VALUE OS_LOADER_PROGRESS_CODE = EFI_SOFTWARE_EFI_OS_LOADER | 0x1;
// Where the FPDT's first record keeps the basic boot performance table's address.
inline constexpr UINTN FPDT_BOOT_TABLE_POINTER_OFFSET =
    sizeof(EFI_ACPI_DESCRIPTION_HEADER) +
    offsetof(EFI_ACPI_FPDT_BOOT_PERFORMANCE_TABLE_POINTER_RECORD, BootPerformanceTablePointer);
// Beyond this average, Average x 50 would not fit in 64 bits.
inline constexpr UINT64 SLOW_BOOT_AVERAGE_LIMIT = 0x051EB851EB851EB8ULL;
// Boot-time fields within the first-type record, from its DataOffset.
inline constexpr UINTN HEALTH_AVERAGE_OFFSET = 1;
inline constexpr UINTN HEALTH_BOOT_TIME_OFFSET = 9;
inline constexpr UINTN HEALTH_COUNT_OFFSET = 17;
inline constexpr UINTN HEALTH_FIELDS_END = 19;

BOOLEAN mExitBootServicesSeen = FALSE;

// The boot time of the basic boot performance table, read within the Length it declares.
static BOOLEAN BootTime(const VOID* BasicBootTable, UINT64* Time) {
  if (BasicBootTable == nullptr) {
    return FALSE;
  }
  const BOUNDED_READER Header = MakeReader(BasicBootTable, 8);
  UINT32 Length = 0;
  ReaderRead32(&Header, offsetof(EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE, Length), &Length);
  const BOUNDED_READER Table = MakeReader(BasicBootTable, Length);
  return ReaderRead64(
      &Table, offsetof(EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE, OsLoaderStartImageStart), Time);
}

EFI_STATUS UpdateMotherBoardHealth(MOTHERBOARD_HEALTH* Health, const VOID* BasicBootTable) {
  UINT64 Time = 0;
  if (!BootTime(BasicBootTable, &Time)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT64 Count = Health->Count;
  const UINT64 Max = ~0ULL;
  if (Count != 0 && (Health->Average >= Max / Count || Health->Average * Count > Max - Time)) {
    return EFI_INVALID_PARAMETER;
  }
  Health->Average = (Health->Average * Count + Time) / (Count + 1);
  Health->Count = static_cast<UINT16>(Count + 1);
  return gRT->SetVariable(MOTHERBOARD_HEALTH_NAME, &gMotherBoardHealthVariableGuid,
                          MOTHERBOARD_HEALTH_ATTRIBUTES, sizeof(*Health), Health);
}

VOID RecordBootTimeInPtdt(EFI_ACPI_DESCRIPTION_HEADER* Ptdt, const VOID* BasicBootTable,
                          const MOTHERBOARD_HEALTH* Health) {
  UINT64 Time = 0;
  const UINT32 Length = AcpiTableLength(Ptdt);
  if (Length == 0 || !BootTime(BasicBootTable, &Time)) {
    return;
  }
  RECORD_WALK Walk;
  RecordWalkStart(&Walk, Ptdt, Length);
  UINT16 Type = 0;
  BOUNDED_READER Record;
  while (RecordWalkNext(&Walk, &Type, &Record)) {
    INFO_RECORD_VIEW View;
    if (Type != PTDT_INFO_RECORD_TYPE || !ViewInfoRecord(&Record, &View) ||
        !CompareGuid(&View.Guid, &gTelemetryInfoType0Guid)) {
      continue;
    }
    // The table is ours to patch only inside this record.
    if (!ReaderHas(&Record, View.DataOffset, HEALTH_FIELDS_END)) {
      return;
    }
    UINT8* Fields = const_cast<UINT8*>(Record.Data) + View.DataOffset;
    CopyMem(Fields + HEALTH_AVERAGE_OFFSET, &Health->Average, sizeof(Health->Average));
    CopyMem(Fields + HEALTH_BOOT_TIME_OFFSET, &Time, sizeof(Time));
    CopyMem(Fields + HEALTH_COUNT_OFFSET, &Health->Count, sizeof(Health->Count));
    const UINT64 Average = Health->Average;
    if (Average > SLOW_BOOT_AVERAGE_LIMIT || Time > Average + (Average * 50) / 100) {
      const_cast<UINT8*>(Record.Data)[offsetof(PTDT_INFO_RECORD, HealthFlag)] = 0;
    }
    AcpiTableChecksum(reinterpret_cast<UINT8*>(Ptdt), Length);
    return;
  }
}

// The basic boot performance table that the FPDT points at, or none.
static const VOID* BasicBootTableOf(const EFI_ACPI_DESCRIPTION_HEADER* Fpdt) {
  const BOUNDED_READER Table = MakeReader(Fpdt, AcpiTableLength(Fpdt));
  UINT64 Address = 0;
  ReaderRead64(&Table, FPDT_BOOT_TABLE_POINTER_OFFSET, &Address);
  return reinterpret_cast<const VOID*>(static_cast<UINTN>(Address));
}

// Folds this boot into "MotherBoardHealth" and the table; skipped when anything is missing.
static VOID UpdateHealth(const EFI_ACPI_DESCRIPTION_HEADER* Root,
                         EFI_ACPI_DESCRIPTION_HEADER* Ptdt) {
  const EFI_ACPI_DESCRIPTION_HEADER* Fpdt = FindAcpiTable(Root, EFI_ACPI_FPDT_SIGNATURE);
  if (Fpdt == nullptr) {
    return;
  }
  const VOID* BasicBootTable = BasicBootTableOf(Fpdt);
  MOTHERBOARD_HEALTH Health = {};
  UINTN Size = sizeof(Health);
  if (EFI_ERROR(gRT->GetVariable(MOTHERBOARD_HEALTH_NAME, &gMotherBoardHealthVariableGuid, nullptr,
                                 &Size, &Health))) {
    return;
  }
  if (!EFI_ERROR(UpdateMotherBoardHealth(&Health, BasicBootTable)) &&
      AcpiTableLength(Ptdt) > sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    RecordBootTimeInPtdt(Ptdt, BasicBootTable, &Health);
  }
}

EFI_STATUS EFIAPI MotherBoardHealthStatusHandler(EFI_STATUS_CODE_TYPE CodeType,
                                                 EFI_STATUS_CODE_VALUE Value, UINT32, EFI_GUID*,
                                                 EFI_STATUS_CODE_DATA*) {
  if ((CodeType & EFI_STATUS_CODE_TYPE_MASK) != EFI_PROGRESS_CODE) {
    return EFI_UNSUPPORTED;
  }
  if (Value == OS_LOADER_PROGRESS_CODE) {
    return EFI_SUCCESS;
  }
  if (Value != (EFI_SOFTWARE_EFI_BOOT_SERVICE | EFI_SW_BS_PC_EXIT_BOOT_SERVICES) ||
      mExitBootServicesSeen) {
    return EFI_UNSUPPORTED;
  }
  mExitBootServicesSeen = TRUE; // runs once, even if a router calls it after Unregister
  // Exit boot services is always the later pass, even when ready to boot never ran.
  mHwErrFirstPass = FALSE;
  const EFI_ACPI_DESCRIPTION_HEADER* Root = FindAcpiRootFromRsdp();
  EFI_ACPI_DESCRIPTION_HEADER* Ptdt = FindAcpiTable(Root, PTDT_SIGNATURE);
  if (Ptdt != nullptr) {
    UpdateHealth(Root, Ptdt);
  }
  EFI_STATUS Status = WriteHwErrRecords(Ptdt);
  if (mRscHandler != nullptr) {
    mRscHandler->Unregister(MotherBoardHealthStatusHandler);
  }
  return Status;
}
