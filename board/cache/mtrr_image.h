// One processor's complete MTRR state as a plain value, the typed ranges the calculations work on,
// and the only operations that touch the MTRRs of the running processor.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN MTRR_FIXED_COUNT = 11;
inline constexpr UINTN MTRR_VARIABLE_MAX = 32;
inline constexpr UINT64 MTRR_FIXED_LIMIT = 0x100000; // the fixed registers cover [0, 1 MiB)

struct MtrrPair {
  UINT64 base; // IA32_MTRR_PHYSBASEn
  UINT64 mask; // IA32_MTRR_PHYSMASKn
};

struct MtrrImage {
  UINT64 fixed[MTRR_FIXED_COUNT]; // in FixedMtrrTable order
  MtrrPair variable[MTRR_VARIABLE_MAX];
  UINT64 defaultType; // IA32_MTRR_DEF_TYPE
};
static_assert(sizeof(MtrrImage) == 11 * 8 + 32 * 16 + 8);
static_assert(offsetof(MtrrImage, variable) == 88);
static_assert(offsetof(MtrrImage, defaultType) == 600);

// The span [base, base + length) of one memory type.
struct TypedRange {
  UINT64 base;
  UINT64 length;
  UINT32 type;
};
static_assert(sizeof(TypedRange) == 24);

struct FixedMtrr {
  UINT32 msr;
  UINT32 first; // first address
  UINT32 unit;  // bytes per type byte
};
extern const FixedMtrr FixedMtrrTable[MTRR_FIXED_COUNT];

struct MtrrUpdateState {
  UINT64 cr4;
  BOOLEAN interruptsEnabled;
};

BOOLEAN ProcessorHasMtrrs();
// VCNT of IA32_MTRRCAP, read afresh, never more than the 32 pairs an image holds.
UINT32 VariableMtrrCount();
VOID PhysicalAddressMasks(UINT64* ValidBitsMask, UINT64* ValidAddressMask);
MtrrImage* CaptureMtrrImage(MtrrImage* Image);
MtrrImage* LoadMtrrImage(MtrrImage* Image);
// LoadMtrrImage in the form of a procedure started on application processors.
VOID EFIAPI LoadMtrrImageProcedure(VOID* Image);
VOID BeginMtrrUpdate(MtrrUpdateState* State);
VOID EndMtrrUpdate(const MtrrUpdateState* State);

// Pairs to typed ranges: entry n of Out belongs to pair n (length 0 when invalid). Count is at
// most 32. The result is the number of valid pairs.
UINT32 DecodeVariableMtrrs(const MtrrPair* Pairs, UINT32 Count, UINT64 ValidBitsMask,
                           UINT64 ValidAddressMask, TypedRange Out[MTRR_VARIABLE_MAX]);
// The memory type of one address under the live registers.
UINT32 EffectiveMemoryType(UINT64 Address);
