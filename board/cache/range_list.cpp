// Sorted lists of adjacent typed ranges: one span given one type, and pairs overlaid in the
// order that leaves UC over every type and the other types over WB.
#include "board/cache/range_list.h"

#include "common/base/memory.h"
#include "common/hardware/mtrr_msrs.h"

EFI_STATUS SetRangeType(TypedRange* List, UINTN Capacity, UINTN* Count, UINT64 Base, UINT64 Length,
                        UINT32 Type) {
  UINTN N = *Count;
  if (N == 0 || Length == 0 || Base < List[0].base) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 ListEnd = List[N - 1].base + List[N - 1].length;
  if (Base >= ListEnd) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Limit = Length > ListEnd - Base ? ListEnd : Base + Length;

  UINTN S = 0;
  while (S < N && !(List[S].base <= Base && Base < List[S].base + List[S].length)) {
    ++S;
  }
  UINTN E = S;
  while (E < N && !(List[E].base < Limit && Limit <= List[E].base + List[E].length)) {
    ++E;
  }
  if (E == N) {
    return EFI_INVALID_PARAMETER; // a list with a gap where the span lies
  }
  UINT64 LeftRest = Base - List[S].base;
  UINT64 RightRest = List[E].base + List[E].length - Limit;
  UINT32 RightType = List[E].type;
  if (S == E && List[S].type == Type) {
    return EFI_ALREADY_STARTED;
  }
  // A rest of the new type joins the span, so that no two neighbours share a type.
  if (LeftRest != 0 && List[S].type == Type) {
    Base = List[S].base;
    LeftRest = 0;
  }
  if (RightRest != 0 && RightType == Type) {
    Limit = List[E].base + List[E].length;
    RightRest = 0;
  }
  if (S > 0 && LeftRest == 0 && List[S - 1].type == Type) {
    --S;
    Base = List[S].base;
  }
  if (E + 1 < N && RightRest == 0 && List[E + 1].type == Type) {
    ++E;
    Limit = List[E].base + List[E].length;
  }
  INTN Delta = static_cast<INTN>(E - S) - 2 + (LeftRest == 0 ? 1 : 0) + (RightRest == 0 ? 1 : 0);
  if (static_cast<INTN>(N) - Delta > static_cast<INTN>(Capacity)) {
    return EFI_OUT_OF_RESOURCES;
  }
  TypedRange Replacement[3];
  UINTN Replaced = 0;
  if (LeftRest != 0) {
    Replacement[Replaced++] = {List[S].base, LeftRest, List[S].type};
  }
  Replacement[Replaced++] = {Base, Limit - Base, Type};
  if (RightRest != 0) {
    Replacement[Replaced++] = {Limit, RightRest, RightType};
  }
  // The ranges after E move to follow the replacement.
  CopyMem(&List[S + Replaced], &List[E + 1], (N - E - 1) * sizeof(TypedRange));
  CopyMem(&List[S], Replacement, Replaced * sizeof(TypedRange));
  *Count = static_cast<UINTN>(static_cast<INTN>(N) - Delta);
  return EFI_SUCCESS;
}

// Overlay pass: pairs whose type Select accepts, in index order.
static EFI_STATUS OverlayPass(const TypedRange* Decoded, UINT32 PairCount, TypedRange* List,
                              UINTN Capacity, UINTN* Count, BOOLEAN (*Select)(UINT32 Type)) {
  for (UINT32 Index = 0; Index < PairCount; ++Index) {
    if (Decoded[Index].length == 0 || !Select(Decoded[Index].type)) {
      continue;
    }
    EFI_STATUS Status = SetRangeType(List, Capacity, Count, Decoded[Index].base,
                                     Decoded[Index].length, Decoded[Index].type);
    if (Status == EFI_OUT_OF_RESOURCES) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

static BOOLEAN IsWriteBack(UINT32 Type) {
  return Type == MTRR_TYPE_WB;
}
static BOOLEAN IsOther(UINT32 Type) {
  return Type != MTRR_TYPE_WB && Type != MTRR_TYPE_UC;
}
static BOOLEAN IsUncacheable(UINT32 Type) {
  return Type == MTRR_TYPE_UC;
}

EFI_STATUS OverlayVariableMtrrs(const TypedRange* Decoded, UINT32 PairCount, TypedRange* List,
                                UINTN Capacity, UINTN* Count) {
  if (PairCount > MTRR_VARIABLE_MAX) {
    PairCount = MTRR_VARIABLE_MAX;
  }
  BOOLEAN (*const Passes[])(UINT32) = {IsWriteBack, IsOther, IsUncacheable};
  for (auto Select : Passes) {
    EFI_STATUS Status = OverlayPass(Decoded, PairCount, List, Capacity, Count, Select);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}
