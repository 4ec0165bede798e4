// Prints MTRR values as "mtrr <label> cpu <n> ..." lines: the boot processor's read directly,
// the application processors' from MpRecorderDxe's record of a StartupAllAPs call (their MSRs
// read 0 again at the start of each call, so only the values inside a call can be seen).
#include "tests/firmware/companion/mtrr_record.h"

#include "common/firmware_services/protocols/mp_services.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "common/hardware/mtrr_msrs.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/machine_health.h"
#include "tests/firmware/drivers/MpRecorderDxe/mp_recorder.h"

namespace {

// What the board driver reads through its configuration window at ready to boot: the graphics
// device's vendor and aperture register (bus 0, device 2) and the host bridge's top of memory.
constexpr UINTN kGraphicsVendor = 0xC0010000;
constexpr UINTN kGraphicsAperture = 0xC0010018;
constexpr UINTN kTopOfMemory = 0xC00000A8;
constexpr UINTN kPairsPerLine = 8;

VOID LineStartMtrr(CONSOLE_LINE* Line, const CHAR8* Label, UINTN Processor) {
  LineStart(Line);
  LineAscii(Line, "mtrr ");
  LineAscii(Line, Label);
  LineAscii(Line, " cpu ");
  LineDecimal(Line, Processor);
}

VOID PrintImage(const CHAR8* Label, UINTN Processor, UINT64 Capabilities, const MtrrImage* Image) {
  CONSOLE_LINE Line;
  LineStartMtrr(&Line, Label, Processor);
  LineAscii(&Line, " cap ");
  LineHex(&Line, Capabilities, 1);
  LineAscii(&Line, " def ");
  LineHex(&Line, Image->defaultType, 1);
  LinePrint(&Line);
  LineStartMtrr(&Line, Label, Processor);
  LineAscii(&Line, " fixed");
  for (UINTN Index = 0; Index < MTRR_FIXED_COUNT; Index++) {
    LineAscii(&Line, " ");
    LineHex(&Line, Image->fixed[Index], 16);
  }
  LinePrint(&Line);
  UINTN Pairs = Capabilities & MTRRCAP_VCNT_MASK;
  Pairs = Pairs > MTRR_VARIABLE_MAX ? MTRR_VARIABLE_MAX : Pairs;
  for (UINTN First = 0; First < Pairs; First += kPairsPerLine) {
    LineStartMtrr(&Line, Label, Processor);
    LineAscii(&Line, " var ");
    LineDecimal(&Line, First);
    for (UINTN Index = First; Index < Pairs && Index < First + kPairsPerLine; Index++) {
      LineAscii(&Line, " ");
      LineHex(&Line, Image->variable[Index].base, 1);
      LineAscii(&Line, ":");
      LineHex(&Line, Image->variable[Index].mask, 1);
    }
    LinePrint(&Line);
  }
}

VOID PrintThisProcessor(const CHAR8* Label) {
  MtrrImage Image = {};
  CaptureMtrrImage(&Image);
  PrintImage(Label, 0, AsmReadMsr64(MSR_IA32_MTRRCAP), &Image);
}

VOID PrintInputs() {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "mtrr inputs graphics-vendor ");
  LineHex(&Line, MmioRead16(kGraphicsVendor), 4);
  LineAscii(&Line, " aperture ");
  LineHex(&Line, MmioRead32(kGraphicsAperture) | (UINT64{MmioRead32(kGraphicsAperture + 4)} << 32),
          16);
  LineAscii(&Line, " top ");
  LineHex(&Line, MmioRead32(kTopOfMemory) | (UINT64{MmioRead32(kTopOfMemory + 4)} << 32), 16);
  UINT64 ValidBits = 0;
  UINT64 ValidAddress = 0;
  PhysicalAddressMasks(&ValidBits, &ValidAddress);
  UINTN Width = 0;
  while (Width < 64 && ((ValidBits >> Width) & 1) != 0) {
    Width++;
  }
  LineAscii(&Line, " width ");
  LineDecimal(&Line, Width);
  LinePrint(&Line);
}

// Prints every processor the call recorded; the number of them.
UINTN PrintCall(const CHAR8* Label, const MP_RECORDED_CALL* Call) {
  UINTN Recorded = 0;
  for (UINTN Index = 0; Index < MP_RECORDER_PROCESSORS; Index++) {
    const MP_RECORDED_PROCESSOR* Processor = &Call->Processor[Index];
    if (Processor->Recorded != 0) {
      PrintImage(Label, Index, Processor->Capabilities, &Processor->Image);
      Recorded++;
    }
  }
  return Recorded;
}

VOID EFIAPI DoNothing(VOID* Argument) {
  (VOID) Argument;
}

const MP_RECORDER_PROTOCOL* Recorder() {
  MP_RECORDER_PROTOCOL* Found = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&MP_RECORDER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID**>(&Found));
  ReportCheck(!EFI_ERROR(Status), "MpRecorderDxe records StartupAllAPs calls", nullptr);
  return EFI_ERROR(Status) ? nullptr : Found;
}

EFI_MP_SERVICES_PROTOCOL* MpServices(UINTN* Enabled) {
  EFI_MP_SERVICES_PROTOCOL* Mp = nullptr;
  UINTN All = 0;
  *Enabled = 0;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr,
                                    reinterpret_cast<VOID**>(&Mp))) ||
      EFI_ERROR(Mp->GetNumberOfProcessors(Mp, &All, Enabled))) {
    return nullptr;
  }
  return Mp;
}

VOID ReportCount(const CHAR8* Name, UINTN Found, UINTN Expected) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineDecimal(&Detail, Found);
  LineAscii(&Detail, " of ");
  LineDecimal(&Detail, Expected);
  ReportCheck(Found == Expected, Name, &Detail);
}

// Before the drivers load: the inputs the board driver reads and the boot processor's MTRRs.
VOID MtrrBase() {
  PrintInputs();
  PrintThisProcessor("bsp-base");
}

// Before ready to boot: the boot processor, and a call of the companion's own that shows what
// the application processors hold at the start of a call.
VOID MtrrBefore() {
  PrintThisProcessor("bsp-before");
  const MP_RECORDER_PROTOCOL* Record = Recorder();
  UINTN Enabled = 0;
  EFI_MP_SERVICES_PROTOCOL* Mp = MpServices(&Enabled);
  ReportCheck(Mp != nullptr, "the firmware has MP services", nullptr);
  if (Record == nullptr || Mp == nullptr) {
    return;
  }
  UINT32 Before = Record->Calls;
  Mp->StartupAllAPs(Mp, DoNothing, FALSE, nullptr, 0, nullptr, nullptr);
  if (Record->Calls == Before + 1) {
    ReportCount("every processor recorded in a call of the companion's",
                PrintCall("fresh-call", &Record->Call[Before]), Enabled);
  }
}

// After ready to boot: the boot processor, and every processor inside the board driver's call.
VOID MtrrAfter() {
  PrintThisProcessor("bsp-after");
  const MP_RECORDER_PROTOCOL* Record = Recorder();
  UINTN Enabled = 0;
  EFI_MP_SERVICES_PROTOCOL* Mp = MpServices(&Enabled);
  EFI_LOADED_IMAGE_PROTOCOL* Board = FindLoadedImage(u"BoardInitDxe.efi");
  if (Record == nullptr || Mp == nullptr || Board == nullptr) {
    ReportCheck(FALSE, "the board driver's MTRR load can be looked at", nullptr);
    return;
  }
  UINT64 Start = reinterpret_cast<UINTN>(Board->ImageBase);
  UINTN BoardCalls = 0;
  for (UINTN Index = 0; Index < Record->Calls && Index < MP_RECORDER_CALLS; Index++) {
    const MP_RECORDED_CALL* Call = &Record->Call[Index];
    if (Call->Procedure >= Start && Call->Procedure - Start < Board->ImageSize) {
      BoardCalls++;
      ReportCount("every processor recorded in the board driver's call",
                  PrintCall("board-call", Call), Enabled);
    }
  }
  ReportCount("the board driver started its procedure on all processors once", BoardCalls, 1);
}

} // namespace

EFI_STATUS CompanionMtrr(EFI_HANDLE, const COMPANION_ARGUMENTS* Arguments) {
  if (ArgumentIs(Arguments, 0, u"base")) {
    MtrrBase();
    return EFI_SUCCESS;
  }
  if (ArgumentIs(Arguments, 0, u"before")) {
    MtrrBefore();
  } else if (ArgumentIs(Arguments, 0, u"after")) {
    MtrrAfter();
  } else {
    PrintAscii("usage: companion.efi mtrr base|before|after");
    return EFI_INVALID_PARAMETER;
  }
  return ReportSummary();
}
