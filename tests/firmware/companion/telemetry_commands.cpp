// The telemetry run's commands: the boot that reaches ExitBootServices and resets, and the boot
// after it.
#include "tests/firmware/companion/telemetry_commands.h"

#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "tests/firmware/companion/boot_events.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/machine_health.h"
#include "tests/firmware/companion/telemetry_acpi.h"
#include "tests/firmware/companion/telemetry_adapters.h"
#include "tests/firmware/companion/telemetry_exit.h"
#include "tests/firmware/companion/telemetry_ptdt_check.h"
#include "tests/firmware/companion/telemetry_store_log.h"
#include "tests/firmware/companion/telemetry_variables.h"

namespace {

// The first-type record takes no firmware inventory when no firmware-management instance
// answers; the expectations are written for that.
VOID CheckNoFirmwareManagement() {
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                              nullptr, &Count, &Handles);
  if (!EFI_ERROR(Status)) {
    gBS->FreePool(Handles);
  }
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineDecimal(&Detail, EFI_ERROR(Status) ? 0 : Count);
  LineAscii(&Detail, " instances");
  ReportCheck(EFI_ERROR(Status) || Count == 0, "stock firmware has no firmware-management instance",
              &Detail);
}

// The records the first pass must leave: the stale record's index reused, the foreign record
// kept, the next free index taken, the first-type record not yet written.
VOID CheckFirstPassRecords(const EFI_GUID* Uuid) {
  CheckHwErrRec(&gRecordType1, Uuid);
  CheckForeignRecordKept();
  CheckHwErrRec(&gRecordType3, Uuid);
  CheckHwErrRecAbsent(3);
}

BOOLEAN InstallTelemetryAdapters() {
  const EFI_STATUS Status = InstallTelemetryAdapterInstances();
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), "two adapter information instances installed", &Detail);
  return !EFI_ERROR(Status);
}

} // namespace

EFI_STATUS CompanionTelemetry(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS*) {
  STORE_LOG* Log = FindStoreLog();
  const EFI_LOADED_IMAGE_PROTOCOL* Board = FindLoadedImage(u"BoardInitDxe.efi");
  ReportCheck(Board != nullptr, "BoardInitDxe resident", nullptr);
  EFI_GUID Uuid = {};
  ReportCheck(SmbiosSystemUuid(&Uuid), "SMBIOS system UUID read", nullptr);
  if (Log == nullptr || Board == nullptr) {
    return ReportSummary();
  }

  SeedTelemetryVariables();
  InstallFpdtIfMissing(TELEMETRY_BOOT_TIME_NS);
  CheckNoFirmwareManagement();
  if (!InstallTelemetryAdapters()) {
    return ReportSummary();
  }
  SignalEventGroup("end-of-DXE group signalled", &EFI_EVENT_GROUP_END_OF_DXE);
  SignalEventGroup("ready-to-boot group signalled", &EFI_EVENT_GROUP_READY_TO_BOOT);

  const EFI_ACPI_DESCRIPTION_HEADER* Xsdt = CompanionXsdt();
  EFI_ACPI_DESCRIPTION_HEADER* Ptdt = CompanionFindTable("PTDT");
  CheckPtdt(Ptdt, Xsdt, FALSE);
  CheckFirstPassRecords(&Uuid);
  CheckHealthVariable("MotherBoardHealth unchanged at ready to boot", gHealthBefore);

  const UINT64 BoardBase = reinterpret_cast<UINTN>(Board->ImageBase);
  const UINT64 BoardSize = Board->ImageSize;
  Log->ProbeAtExit = 1;
  PrintAscii("exiting boot services; the console goes on at the serial port");
  UINTN MapKey = 0;
  EFI_STATUS Status = ExitBootServicesForReal(ImageHandle, &MapKey);
  if (EFI_ERROR(Status)) {
    CONSOLE_LINE Detail;
    LineStart(&Detail);
    LineAscii(&Detail, "status ");
    LineHex(&Detail, Status, 1);
    ReportCheck(FALSE, "ExitBootServices", &Detail);
    return ReportSummary();
  }
  // From here on only the runtime services and the serial port.
  UseSerialPortConsole();
  Log->ExitReturned = 1;
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "key ");
  LineHex(&Detail, MapKey, 1);
  ReportCheck(TRUE, "ExitBootServices with the memory map's key", &Detail);
  CheckPtdt(Ptdt, Xsdt, TRUE);
  CheckHealthVariable("MotherBoardHealth after exit boot services: average 1100 over 10 boots, "
                      "the other bytes as stored",
                      gHealthAfter);
  CheckHwErrRec(&gRecordType0, &Uuid);
  CheckExitBootServicesLog(Log, BoardBase, BoardSize);
  ReportSummary();
  PrintAscii("resetting through the runtime services");
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  // Boot services are gone, so there is no shell to return to: reset through the chipset's
  // reset control register (0xCF9: full reset, reset now), which ends QEMU as well.
  PrintAscii("FAIL the runtime ResetSystem returned; resetting through port 0xCF9");
  IoWrite8(0xCF9, 0x06);
  for (;;) {
  }
}

EFI_STATUS CompanionTelemetryCheck(EFI_HANDLE, const COMPANION_ARGUMENTS*) {
  if (FindStoreLog() == nullptr) {
    return ReportSummary();
  }
  EFI_GUID Uuid = {};
  ReportCheck(SmbiosSystemUuid(&Uuid), "SMBIOS system UUID read", nullptr);
  CheckHealthVariable("MotherBoardHealth kept across the reset: average 1100 over 10 boots",
                      gHealthAfter);
  CheckHwErrRec(&gRecordType1, &Uuid);
  CheckForeignRecordKept();
  CheckHwErrRec(&gRecordType3, &Uuid);
  CheckHwErrRec(&gRecordType0, &Uuid);
  CheckHwErrRecAbsent(4);
  return ReportSummary();
}
