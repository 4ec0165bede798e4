// Capability test, address masks, capture and load of the running processor's MTRRs, and the
// cache-disable sequence that brackets every load.
#include "board/cache/mtrr_image.h"

#include "common/hardware/hardware.h"
#include "common/hardware/mtrr_msrs.h"

// Each row holds an MSR, its first address and the bytes covered by each of its eight type fields:
// 0x250 spans 8 * 0x10000, up to 0x80000 where the next row starts. Rows must stay ascending and
// without gaps, and their index is also the index into the image's fixed array.
const FixedMtrr FixedMtrrTable[MTRR_FIXED_COUNT] = {
    {0x250, 0x00000, 0x10000}, {0x258, 0x80000, 0x4000}, {0x259, 0xA0000, 0x4000},
    {0x268, 0xC0000, 0x1000},  {0x269, 0xC8000, 0x1000}, {0x26A, 0xD0000, 0x1000},
    {0x26B, 0xD8000, 0x1000},  {0x26C, 0xE0000, 0x1000}, {0x26D, 0xE8000, 0x1000},
    {0x26E, 0xF0000, 0x1000},  {0x26F, 0xF8000, 0x1000},
};

// CPUID is asked first because reading an MSR that the processor lacks raises a fault. Both
// variable pairs and fixed ranges must be present.
BOOLEAN ProcessorHasMtrrs() {
  CPUID_REGISTERS Registers;
  AsmCpuid(CPUID_VERSION_INFO, 0, &Registers);
  if ((Registers.Edx & CPUID_EDX_MTRR) == 0) {
    return FALSE;
  }
  UINT64 Capabilities = AsmReadMsr64(MSR_IA32_MTRRCAP);
  return (Capabilities & MTRRCAP_VCNT_MASK) != 0 && (Capabilities & MTRRCAP_FIX) != 0;
}

// Reads the capability MSR without a check of its own, so call it only once ProcessorHasMtrrs has
// returned TRUE.
UINT32 VariableMtrrCount() {
  UINT32 Count = static_cast<UINT32>(AsmReadMsr64(MSR_IA32_MTRRCAP) & MTRRCAP_VCNT_MASK);
  // A count beyond the architecture's 32 pairs would index past the image.
  return Count > MTRR_VARIABLE_MAX ? static_cast<UINT32>(MTRR_VARIABLE_MAX) : Count;
}

// A width of 39 gives 0x7FFFFFFFFF for the valid bits and 0x7FFFFFF000 for page-aligned addresses.
// Width stays 36 when the processor doesn't report the address-size leaf.
VOID PhysicalAddressMasks(UINT64* ValidBitsMask, UINT64* ValidAddressMask) {
  CPUID_REGISTERS Registers;
  AsmCpuid(CPUID_EXTENDED_FUNCTION, 0, &Registers);
  UINT32 Width = 36;
  if (Registers.Eax >= CPUID_ADDRESS_SIZES) {
    AsmCpuid(CPUID_ADDRESS_SIZES, 0, &Registers);
    Width = Registers.Eax & 0xFF;
  }
  // A width outside what a 64-bit address and a 4 KiB page allow would make the masks nonsense.
  if (Width < 13 || Width > 52) {
    Width = 36;
  }
  *ValidBitsMask = (1ULL << Width) - 1;
  *ValidAddressMask = *ValidBitsMask & ~0xFFFULL;
}

// Without MTRRs the image is returned untouched, and pairs past the processor's count are never
// written, so the caller should initialize the image first.
MtrrImage* CaptureMtrrImage(MtrrImage* Image) {
  if (!ProcessorHasMtrrs()) {
    return Image;
  }
  for (UINTN Index = 0; Index < MTRR_FIXED_COUNT; ++Index) {
    Image->fixed[Index] = AsmReadMsr64(FixedMtrrTable[Index].msr);
  }
  UINT32 Count = VariableMtrrCount();
  for (UINT32 Index = 0; Index < Count; ++Index) {
    // Base and mask registers alternate, hence the step of two: pair 3 has its base at PHYSBASE0 +
    // 6.
    Image->variable[Index].base = AsmReadMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index);
    Image->variable[Index].mask = AsmReadMsr64(MSR_IA32_MTRR_PHYSMASK0 + 2 * Index);
  }
  Image->defaultType = AsmReadMsr64(MSR_IA32_MTRR_DEF_TYPE);
  return Image;
}

VOID BeginMtrrUpdate(MtrrUpdateState* State) {
  // The flags must be read before interrupts are disabled, or the saved state would always say
  // they were off.
  UINTN Flags = AsmReadEflags();
  DisableInterrupts();
  State->interruptsEnabled = (Flags & EFLAGS_IF) != 0;
  // With CD set and NW clear the caches take no new lines, so the flush that follows can't be
  // undone by later accesses.
  AsmWriteCr0((AsmReadCr0() | CR0_CD) & ~CR0_NW);
  AsmWbinvd();
  State->cr4 = AsmReadCr4();
  // Reloading CR3 alone leaves global TLB entries in place; clearing PGE drops those too.
  AsmWriteCr4(State->cr4 & ~CR4_PGE);
  AsmWriteCr3(AsmReadCr3());
  AsmWriteMsr64(MSR_IA32_MTRR_DEF_TYPE, AsmReadMsr64(MSR_IA32_MTRR_DEF_TYPE) & ~MTRR_DEF_TYPE_E);
}

// Undoes BeginMtrrUpdate but doesn't set the MTRR enable bit, so the default-type register must be
// written before this call. TLB and caches are flushed again while caching is still off, so
// nothing held under the old types survives.
VOID EndMtrrUpdate(const MtrrUpdateState* State) {
  AsmWriteCr3(AsmReadCr3());
  AsmWbinvd();
  AsmWriteCr0(AsmReadCr0() & ~(CR0_CD | CR0_NW));
  AsmWriteCr4(State->cr4);
  if (State->interruptsEnabled) {
    EnableInterrupts();
  } else {
    DisableInterrupts();
  }
}

// The saved state is on the stack and the image is only read, so several processors can load the
// same image at once.
MtrrImage* LoadMtrrImage(MtrrImage* Image) {
  if (!ProcessorHasMtrrs()) {
    return Image;
  }
  MtrrUpdateState State;
  BeginMtrrUpdate(&State);
  for (UINTN Index = 0; Index < MTRR_FIXED_COUNT; ++Index) {
    AsmWriteMsr64(FixedMtrrTable[Index].msr, Image->fixed[Index]);
  }
  UINT32 Count = VariableMtrrCount();
  for (UINT32 Index = 0; Index < Count; ++Index) {
    AsmWriteMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index, Image->variable[Index].base);
    AsmWriteMsr64(MSR_IA32_MTRR_PHYSMASK0 + 2 * Index, Image->variable[Index].mask);
  }
  // Written last, since its enable bit puts the new ranges into effect; earlier, a half-loaded set
  // would be active.
  AsmWriteMsr64(MSR_IA32_MTRR_DEF_TYPE, Image->defaultType);
  EndMtrrUpdate(&State);
  return Image;
}

VOID EFIAPI LoadMtrrImageProcedure(VOID* Image) {
  LoadMtrrImage(static_cast<MtrrImage*>(Image));
}
