// The companion application: "prepare" before the drivers load, "run" after them. It plays the
// platform components stock firmware lacks and prints one line per check on the console.
#include "common/firmware_services/efi_hob.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/boot_events.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/hardware_probe.h"
#include "tests/firmware/companion/hob_list_copy.h"
#include "tests/firmware/companion/machine_health.h"
#include "tests/firmware/companion/smbios_check.h"

namespace {

enum COMPANION_STEP { StepUnknown, StepPrepare, StepRun };

// The last word of the command line the shell hands over in the load options.
COMPANION_STEP StepFromOptions(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                    reinterpret_cast<VOID**>(&Image))) ||
      Image->LoadOptions == nullptr) {
    return StepUnknown;
  }
  const auto* Options = static_cast<const CHAR16*>(Image->LoadOptions);
  UINTN Chars = Image->LoadOptionsSize / sizeof(CHAR16);
  while (Chars > 0 && (Options[Chars - 1] == 0 || Options[Chars - 1] == u' ')) {
    Chars--;
  }
  UINTN Start = Chars;
  while (Start > 0 && Options[Start - 1] != u' ') {
    Start--;
  }
  auto Is = [&](const CHAR16* Word) {
    UINTN Index = 0;
    for (; Word[Index] != 0; Index++) {
      if (Start + Index >= Chars || Options[Start + Index] != Word[Index]) {
        return false;
      }
    }
    return Start + Index == Chars;
  };
  if (Is(u"prepare")) {
    return StepPrepare;
  }
  return Is(u"run") ? StepRun : StepUnknown;
}

EFI_STATUS Run() {
  ProbeFixedRegisters("after the drivers");
  ReportCheck(HobListHoldsFixture(CurrentHobList()), "HOB list holds the companion's HOBs",
              nullptr);
  CheckImageResident(u"BoardInitDxe.efi", "BoardInitDxe resident");
  CheckImageResident(u"DiskCapsuleDxe.efi", "DiskCapsuleDxe resident");
  CheckMachineRuns();

  InstallDriversConnected();
  SignalEventGroup("end-of-DXE group signalled", &EFI_EVENT_GROUP_END_OF_DXE);
  SignalEventGroup("ready-to-boot group signalled", &EFI_EVENT_GROUP_READY_TO_BOOT);

  CheckSmbiosRecords();
  CheckMachineRuns();
  return ReportSummary();
}

} // namespace

EFI_STATUS EFIAPI CompanionEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  switch (StepFromOptions(ImageHandle)) {
  case StepPrepare:
    ProbePciDevices();
    ProbeTimerReads();
    ProbeFixedRegisters("before the drivers");
    return InstallHobListCopy();
  case StepRun:
    return Run();
  default:
    PrintAscii("usage: companion.efi prepare|run");
    return EFI_INVALID_PARAMETER;
  }
}

EFI_DRIVER_ENTRY_POINT(CompanionEntry)
