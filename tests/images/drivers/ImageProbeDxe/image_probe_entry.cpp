// A small driver for image mode: its load options (one UINT32) choose what it does, either run
// the machine instructions it knows in the forms the shipped images do not have and note what
// they gave in mProbeResults, or commit one fault that the emulated platform must turn into a
// breach instead of a host crash.
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/protocols/mp_services.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"

extern "C" {
// Read by the test through the link map: what each instruction gave.
UINT64 mProbeResults[16];
}

namespace {

enum PROBE_CASE : UINT32 {
  PROBE_FORMS = 0,
  PROBE_WILD_READ = 1,
  PROBE_RUN_DATA = 2,
  PROBE_STACK_OVERFLOW = 3,
  PROBE_HALT = 4,
  PROBE_RESET_THEN_SPIN = 5,
  PROBE_WILD_WRITE = 6,
  PROBE_FAULT_ON_APS = 7,
  PROBE_UNDEFINED = 8,
  PROBE_RESET_THEN_LOOP = 9,
};

const UINT8 mNotCode[16] = {0xC3}; // a RET, in a section that may not run

// Port forms with an immediate port, 16-bit ports, and the 64-bit MMIO accessors.
VOID ProbeForms() {
  UINT8 Byte = 0x5A;
  __asm__ __volatile__("outb %b0, $0x80" : : "a"(Byte));
  __asm__ __volatile__("inb $0x80, %b0" : "=a"(Byte));
  mProbeResults[0] = Byte;
  UINT16 Word = 0;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Word) : "Nd"(static_cast<UINT16>(0x1808)));
  mProbeResults[1] = Word;
  CPUID_REGISTERS Registers;
  AsmCpuid(0x40000010, 0, &Registers);
  mProbeResults[2] = (static_cast<UINT64>(Registers.Ebx) << 32) | Registers.Eax;
  mProbeResults[3] = (static_cast<UINT64>(Registers.Edx) << 32) | Registers.Ecx;
  UINT64 Before = AsmReadTsc();
  CpuPause();
  mProbeResults[4] = AsmReadTsc() - Before;
  AsmWriteMsr64(0x2FF, 0x0000000000000C00ULL);
  mProbeResults[5] = AsmReadMsr64(0x2FF);
  mProbeResults[6] = AsmReadCr3();
  DisableInterrupts();
  mProbeResults[7] = AsmReadEflags();
  EnableInterrupts();
  mProbeResults[8] = AsmReadEflags();
  AsmWbinvd();
  MmioWrite64(0xFED00000, 0x1122334455667788ULL);
  mProbeResults[9] = MmioRead64(0xFED00000);
  // Control-register moves through the extended registers (a REX prefix).
  UINT64 Written = 0x6F8, Read = 0;
  __asm__ __volatile__("movq %1, %%r9\n\tmovq %%r9, %%cr4\n\tmovq %%cr4, %%r10\n\tmovq %%r10, %0"
                       : "=r"(Read)
                       : "r"(Written)
                       : "r9", "r10");
  mProbeResults[10] = Read;
}

VOID EFIAPI WildReadOnAp(VOID*) {
  mProbeResults[15] = *reinterpret_cast<volatile UINT64*>(0x0000123400000020ULL);
}

// Runs a faulting procedure on every application processor; the call itself returns.
EFI_STATUS FaultOnAps() {
  EFI_MP_SERVICES_PROTOCOL* Mp = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID**>(&Mp));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Mp->StartupAllAPs(Mp, WildReadOnAp, FALSE, nullptr, 0, nullptr, nullptr);
}

__attribute__((noinline)) UINTN Deep(UINTN Level) {
  volatile UINT8 Frame[8192];
  Frame[Level % sizeof(Frame)] = static_cast<UINT8>(Level);
  return Level == 0 ? Frame[0] : Deep(Level - 1) + Frame[Level % sizeof(Frame)];
}

EFI_STATUS EFIAPI ImageProbeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = nullptr;
  UINT32 Case = PROBE_FORMS;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                     reinterpret_cast<VOID**>(&Loaded))) &&
      Loaded->LoadOptions != nullptr && Loaded->LoadOptionsSize >= sizeof(UINT32)) {
    Case = *static_cast<const UINT32*>(Loaded->LoadOptions);
  }
  switch (Case) {
  case PROBE_FORMS:
    ProbeForms();
    return EFI_SUCCESS;
  case PROBE_WILD_READ:
    return static_cast<EFI_STATUS>(*reinterpret_cast<volatile UINT64*>(0x0000123400000000ULL));
  case PROBE_WILD_WRITE:
    *reinterpret_cast<volatile UINT32*>(0x0000123400000010ULL) = 1;
    return EFI_SUCCESS;
  case PROBE_RUN_DATA: {
    auto Function = reinterpret_cast<VOID (*)()>(reinterpret_cast<UINTN>(mNotCode));
    Function();
    return EFI_SUCCESS;
  }
  case PROBE_STACK_OVERFLOW:
    return Deep(64);
  case PROBE_FAULT_ON_APS:
    return FaultOnAps();
  case PROBE_UNDEFINED:
    __builtin_trap();
  case PROBE_HALT:
    __asm__ __volatile__("hlt");
    return EFI_SUCCESS;
  case PROBE_RESET_THEN_SPIN:
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    for (;;) {
      CpuPause(); // a board never gets here; the emulated reset returns to the image
    }
  case PROBE_RESET_THEN_LOOP:
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    for (;;) {
      volatile UINT64* Count = &mProbeResults[14]; // plain instructions only: nothing traps
      *Count = *Count + 1;
    }
  default:
    return EFI_INVALID_PARAMETER;
  }
}

} // namespace

EFI_DRIVER_ENTRY_POINT(ImageProbeEntry)
