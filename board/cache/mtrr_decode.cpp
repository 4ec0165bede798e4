// Variable register pairs to typed ranges, and the memory type of one address under the live
// registers with the processor's overlap rules.
#include "board/cache/mtrr_image.h"

#include "common/base/memory.h"
#include "common/hardware/hardware.h"
#include "common/hardware/mtrr_msrs.h"

// One pair; FALSE (and Out untouched) when its valid bit is clear.
static BOOLEAN DecodeVariableMtrr(const MtrrPair& Pair, UINT64 ValidBitsMask,
                                  UINT64 ValidAddressMask, TypedRange* Out) {
  if ((Pair.mask & MTRR_PHYSMASK_VALID) == 0) {
    return FALSE;
  }
  Out->base = Pair.base & ValidAddressMask;
  Out->length = (~(Pair.mask & ValidAddressMask) & ValidBitsMask) + 1;
  Out->type = static_cast<UINT32>(Pair.base & MTRR_PHYSBASE_TYPE_MASK);
  return TRUE;
}

UINT32 DecodeVariableMtrrs(const MtrrPair* Pairs, UINT32 Count, UINT64 ValidBitsMask,
                           UINT64 ValidAddressMask, TypedRange Out[MTRR_VARIABLE_MAX]) {
  ZeroMem(Out, sizeof(TypedRange) * MTRR_VARIABLE_MAX);
  if (Count > MTRR_VARIABLE_MAX) {
    Count = MTRR_VARIABLE_MAX;
  }
  UINT32 Valid = 0;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    if (DecodeVariableMtrr(Pairs[Index], ValidBitsMask, ValidAddressMask, &Out[Index])) {
      ++Valid;
    }
  }
  return Valid;
}

UINT32 EffectiveMemoryType(UINT64 Address) {
  if (!ProcessorHasMtrrs()) {
    return MTRR_TYPE_UC;
  }
  UINT64 DefType = AsmReadMsr64(MSR_IA32_MTRR_DEF_TYPE);
  if ((DefType & MTRR_DEF_TYPE_E) == 0) {
    return MTRR_TYPE_UC;
  }
  if (Address < MTRR_FIXED_LIMIT && (DefType & MTRR_DEF_TYPE_FE) != 0) {
    for (const FixedMtrr& Entry : FixedMtrrTable) {
      if (Address >= Entry.first && Address < Entry.first + 8ULL * Entry.unit) {
        UINT64 Byte = (Address - Entry.first) / Entry.unit;
        return static_cast<UINT32>((AsmReadMsr64(Entry.msr) >> (8 * Byte)) & 0xFF);
      }
    }
  }
  UINT64 ValidBitsMask;
  UINT64 ValidAddressMask;
  PhysicalAddressMasks(&ValidBitsMask, &ValidAddressMask);
  // The pairs are decoded one at a time, in ascending order, straight from the registers.
  UINT32 Count = VariableMtrrCount();
  UINT32 Type = MTRR_TYPE_NONE;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    MtrrPair Pair = {AsmReadMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index),
                     AsmReadMsr64(MSR_IA32_MTRR_PHYSMASK0 + 2 * Index)};
    TypedRange Range;
    if (!DecodeVariableMtrr(Pair, ValidBitsMask, ValidAddressMask, &Range) || Range.length == 0 ||
        Address < Range.base || Address - Range.base >= Range.length) {
      continue;
    }
    if (Type == MTRR_TYPE_NONE) {
      Type = Range.type;
    } else if (Type == Range.type || Type == MTRR_TYPE_UC ||
               (Type == MTRR_TYPE_WT && Range.type == MTRR_TYPE_WB)) {
      // UC wins over everything, WT over WB.
    } else {
      Type = Range.type;
    }
  }
  return Type == MTRR_TYPE_NONE ? static_cast<UINT32>(DefType & MTRR_DEF_TYPE_MASK) : Type;
}
