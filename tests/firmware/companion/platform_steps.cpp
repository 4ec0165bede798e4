// "prepare" and "run": the platform around the drivers that stock firmware lacks.
#include "tests/firmware/companion/platform_steps.h"

#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/efi_hob.h"
#include "tests/firmware/companion/boot_events.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/hardware_probe.h"
#include "tests/firmware/companion/hob_list_copy.h"
#include "tests/firmware/companion/machine_health.h"
#include "tests/firmware/companion/smbios_check.h"

// Brackets the driver load with two steps that both print the fixed registers, so their values can
// be compared. The first probes the hardware and returns the status of installing the HOB list
// copy; the second checks that copy, raises the boot events and returns the summary of the checks.
EFI_STATUS CompanionPrepare(EFI_HANDLE, const COMPANION_ARGUMENTS*) {
  ProbePciDevices();
  ProbeTimerReads();
  ProbeFixedRegisters("before the drivers");
  return InstallHobListCopy();
}

EFI_STATUS CompanionRun(EFI_HANDLE, const COMPANION_ARGUMENTS*) {
  ProbeFixedRegisters("after the drivers");
  ReportCheck(HobListHoldsFixture(CurrentHobList()), "HOB list holds the companion's HOBs",
              nullptr);
  CheckImageResident(u"BoardInitDxe.efi", "BoardInitDxe resident");
  CheckImageResident(u"DiskCapsuleDxe.efi", "DiskCapsuleDxe resident");
  CheckMachineRuns();

  // The records are checked after these three calls, so those published by an event handler count
  // too.
  InstallDriversConnected();
  SignalEventGroup("end-of-DXE group signalled", &EFI_EVENT_GROUP_END_OF_DXE);
  SignalEventGroup("ready-to-boot group signalled", &EFI_EVENT_GROUP_READY_TO_BOOT);

  CheckSmbiosRecords();
  // Repeated because the handlers just signalled have run since the first check.
  CheckMachineRuns();
  return ReportSummary();
}
