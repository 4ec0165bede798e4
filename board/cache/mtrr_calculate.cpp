// The variable-MTRR calculation: leading blocks emitted directly, each remaining stretch of
// compatible types cut into blocks, and each block solved as a least-weight path.
#include "board/cache/mtrr_calculate.h"

#include "board/cache/mtrr_block.h"
#include "common/hardware/mtrr_msrs.h"

// Turns a typed memory map into power-of-two settings. CalculateVariableMtrrs checks the ranges,
// emits aligned blocks that fit in one range, and cuts the remainder into blocks for
// CalculateBlockMtrrs. That method lays vertices and a weight matrix in the scratch buffer, lets
// BuildWeights price the edges, then finds the cheapest path and emits its settings from the end
// backwards. Pricing must be finished before that search, because pricing three-type spans runs
// searches that overwrite the same vertex fields.
INTN HighestSetBit(UINT64 Value) {
  return Value == 0 ? -1 : 63 - __builtin_clzll(Value);
}

UINT64 Alignment(UINT64 Address, UINT64 A0) {
  // A value ANDed with its two's complement keeps only its lowest set bit: 0x6000 gives 0x2000.
  // Zero has no such bit, so A0 stands in.
  return Address == 0 ? A0 : (Address & (~Address + 1));
}

static UINT64 PowerOfTwoFloor(UINT64 Value) {
  return Value == 0 ? 0 : 1ULL << HighestSetBit(Value);
}

UINT32 HighestType(UINT8 Set) {
  if (Set == 0) {
    return MTRR_TYPE_NONE;
  }
  // Among types that may share a block the larger number yields to the smaller, so the highest bit
  // names the cover: 0x51 (UC 0, WT 4, WB 6) gives 6.
  return static_cast<UINT32>(HighestSetBit(Set));
}

EFI_STATUS EmitSetting(const MtrrOutput* Output, UINT64 Base, UINT64 Length, UINT32 Type) {
  if (*Output->Count >= Output->Capacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  Output->Settings[*Output->Count] = {Base, Length, Type};
  *Output->Count += 1;
  return EFI_SUCCESS;
}

UINTN FirstRangeEndingAfter(const TypedRange* Ranges, UINTN Count, UINT64 Address) {
  UINTN Low = 0;
  UINTN High = Count;
  while (Low < High) {
    UINTN Middle = Low + (High - Low) / 2;
    if (Ranges[Middle].base + Ranges[Middle].length <= Address) {
      Low = Middle + 1;
    } else {
      High = Middle;
    }
  }
  return Low;
}

UINTN CountRangeTypes(const TypedRange* Ranges, UINTN Count, UINT64 Base, UINT64 Length,
                      UINT8* Set) {
  UINT8 Types = 0;
  UINTN Distinct = 0;
  for (UINTN Index = FirstRangeEndingAfter(Ranges, Count, Base); Index < Count; ++Index) {
    UINT64 End = Ranges[Index].base + Ranges[Index].length;
    // Base moves to the end of the range just counted, so the adjacent range matches on the next
    // turn.
    if (Ranges[Index].base <= Base && Base < End) {
      UINT8 Bit = static_cast<UINT8>(1u << Ranges[Index].type);
      if ((Types & Bit) == 0) {
        Types |= Bit;
        ++Distinct;
      }
      if (Base + Length <= End) {
        break;
      }
      Length -= End - Base;
      Base = End;
    }
  }
  if (Set != nullptr) {
    *Set = Types;
  }
  return Distinct;
}

// The types that may share one block with a range of the given type.
static UINT8 ShareableWith(UINT32 Type) {
  switch (Type) {
  case MTRR_TYPE_WC:
    return (1u << MTRR_TYPE_UC) | (1u << MTRR_TYPE_WC);
  case MTRR_TYPE_WP:
    return (1u << MTRR_TYPE_UC) | (1u << MTRR_TYPE_WP);
  case MTRR_TYPE_WT:
  case MTRR_TYPE_WB:
    return (1u << MTRR_TYPE_UC) | (1u << MTRR_TYPE_WT) | (1u << MTRR_TYPE_WB);
  default:
    return 0;
  }
}

UINT8 ShareableTypes(const TypedRange* Ranges, UINTN Count, UINTN Index) {
  // UC fits with other types, so a UC range takes its partners from the first later range that is
  // not UC.
  if (Ranges[Index].type != MTRR_TYPE_UC) {
    return ShareableWith(Ranges[Index].type);
  }
  for (UINTN Next = Index + 1; Next < Count; ++Next) {
    if (Ranges[Next].type != MTRR_TYPE_UC) {
      return ShareableWith(Ranges[Next].type);
    }
  }
  return 1u << MTRR_TYPE_UC;
}

// Fills W: neighbour edges, then the power-of-two spans of two and then three types.
static VOID BuildWeights(const BlockGraph* Graph) {
  const UINTN N = Graph->VertexCount;
  const BlockVertex* V = Graph->Vertices;
  for (UINTN X = 0; X < N; ++X) {
    for (UINTN Y = 0; Y < N; ++Y) {
      Graph->W(X, Y) = Y <= X ? 0 : MTRR_NO_EDGE;
    }
  }
  // A block of the default type needs no setting by itself but does need one inside a cover of
  // another type, so its weight of 1 is optional; for other types it is mandatory.
  for (UINTN K = 0; K + 1 < N; ++K) {
    BOOLEAN Default = V[K].type == Graph->DefaultType;
    Graph->W(K, K + 1) = Default ? 0 : 1;
    Graph->W(K + 1, K) = Default ? 1 : 0;
  }
  // Two-type spans come first because a three-type span is priced by a search over its inner runs,
  // which uses the two-type edges.
  for (UINTN TypeCount = 2; TypeCount <= 3; ++TypeCount) {
    for (UINTN X = 0; X < N; ++X) {
      for (UINTN Y = X + 2; Y < N; ++Y) {
        UINT64 D = V[Y].address - V[X].address;
        // A block cannot be longer than the alignment of its start, and D only grows with Y.
        if (D > V[X].alignment) {
          break;
        }
        if (Graph->W(X, Y) != MTRR_NO_EDGE || (D & (D - 1)) != 0) {
          continue;
        }
        UINT8 Set;
        UINTN Types = CountRangeTypes(Graph->Ranges, Graph->RangeCount, V[X].address, D, &Set);
        if (Types == TypeCount) {
          CoverAndOverride(Graph, X, Y, Set, TypeCount, nullptr);
        } else if (TypeCount == 2) {
          // Longer spans from X only add types, so they wait for the next pass. A span of one type
          // cannot get here, as it would have been cut as a single vertex.
          break;
        }
      }
    }
  }
}

// The scratch buffer holds N vertices followed by N * N weights: ten vertices need 320 + 100 = 420
// bytes. When it is too small, nothing is emitted for this block.
EFI_STATUS CalculateBlockMtrrs(UINT32 DefaultType, UINT64 A0, const TypedRange* Ranges, UINTN Count,
                               VOID* Scratch, UINTN* ScratchSize, const MtrrOutput* Output) {
  BlockVertex* V = static_cast<BlockVertex*>(Scratch);
  UINTN Room = *ScratchSize / sizeof(BlockVertex);
  UINTN K = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    UINT64 Base = Ranges[Index].base;
    UINT64 Rest = Ranges[Index].length;
    while (Rest != 0) {
      UINT64 Align = Alignment(Base, A0);
      // Either length is a power of two no larger than the alignment. A range of 0x3000 bytes at
      // 0x6000 gives 0x2000 at 0x6000, then 0x1000 at 0x8000.
      UINT64 Length = Align <= Rest ? Align : PowerOfTwoFloor(Rest);
      // Cutting goes on without storing once the buffer is full, so K still counts all vertices
      // for the size check.
      if (K < Room) {
        V[K] = {};
        V[K].address = Base;
        V[K].alignment = Align;
        V[K].length = Length;
        V[K].type = static_cast<UINT8>(Ranges[Index].type);
      }
      Base += Length;
      Rest -= Length;
      ++K;
    }
  }
  UINTN N = K + 1;
  // Vertex indices are 16 bits wide; a block beyond that could not be held in any buffer anyway.
  UINTN Needed = N <= 0xFFFF ? sizeof(BlockVertex) * N + N * N : ~static_cast<UINTN>(0);
  if (*ScratchSize < Needed) {
    *ScratchSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  V[N - 1] = {};
  V[N - 1].address = Ranges[Count - 1].base + Ranges[Count - 1].length;
  BlockGraph Graph = {
      DefaultType, A0, Ranges, Count, N, V, static_cast<UINT8*>(Scratch) + sizeof(BlockVertex) * N};
  BuildWeights(&Graph);
  if (!ShortestMtrrPath(&Graph, 0, N - 1, FALSE)) {
    return EFI_OUT_OF_RESOURCES; // 255 or more settings: more than any output holds
  }
  UINTN Stop = N - 1;
  EFI_STATUS Status = EFI_SUCCESS;
  while (Stop != 0) {
    UINTN Start = V[Stop].previous;
    if (Start >= Stop) {
      return EFI_OUT_OF_RESOURCES; // not a forward path: nothing sound to emit
    }
    UINT64 Span = V[Stop].address - V[Start].address;
    UINT8 Set = 0;
    UINTN Types = 0;
    BOOLEAN Counted = FALSE;
    if (Graph.W(Start, Stop) != 0) {
      Types = CountRangeTypes(Ranges, Count, V[Start].address, Span, &Set);
      Counted = TRUE;
      Status = EmitSetting(Output, V[Start].address, Span, HighestType(Set));
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    if (Start != Stop - 1) {
      if (!Counted) {
        Types = CountRangeTypes(Ranges, Count, V[Start].address, Span, &Set);
      }
      Status = CoverAndOverride(&Graph, Start, Stop, Set, Types, Output);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    // A search inside CoverAndOverride may rewrite predecessors, but only of vertices after Start,
    // so the rest of this walk is intact.
    Stop = Start;
  }
  return Status;
}

// The input form the calculation relies on; anything else is refused before it is touched.
static BOOLEAN RangesWellFormed(const TypedRange* Ranges, UINTN Count, UINT64 A0) {
  if (A0 == 0 || (A0 & (A0 - 1)) != 0 || A0 > (1ULL << 62)) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    const TypedRange& Range = Ranges[Index];
    if (Range.length == 0 || !IsMtrrMemoryType(Range.type) || Range.base > (1ULL << 63) ||
        Range.length > (1ULL << 63) - Range.base) {
      return FALSE;
    }
    if (Index > 0 && (Range.base != Ranges[Index - 1].base + Ranges[Index - 1].length ||
                      Range.type == Ranges[Index - 1].type)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS CalculateVariableMtrrs(UINT32 DefaultType, UINT64 A0, TypedRange* Ranges, UINTN Count,
                                  VOID* Scratch, UINTN* ScratchSize, TypedRange* Output,
                                  UINTN Capacity, UINTN* OutputCount) {
  *OutputCount = 0;
  UINTN Needed = 0;
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  if (!RangesWellFormed(Ranges, Count, A0)) {
    return EFI_INVALID_PARAMETER;
  }
  const MtrrOutput Out = {Output, Capacity, OutputCount};
  UINTN I = 0;
  while (I < Count) {
    // Leading blocks: aligned blocks that fit wholly in one range are settings of their own.
    UINT64 B = Ranges[I].base;
    while (I < Count) {
      UINT64 End = Ranges[I].base + Ranges[I].length;
      // Compared as the room left, so that a block ending at 2^63 does not wrap to 0.
      while (Alignment(B, A0) <= End - B) {
        if (Needed <= *ScratchSize && Ranges[I].type != DefaultType) {
          EFI_STATUS Status = EmitSetting(&Out, B, Alignment(B, A0), Ranges[I].type);
          if (EFI_ERROR(Status)) {
            return Status;
          }
        }
        B += Alignment(B, A0);
      }
      Ranges[I].base = B;
      Ranges[I].length = End - B;
      if (Ranges[I].length != 0) {
        break;
      }
      ++I;
      if (I < Count) {
        B = Ranges[I].base;
      }
    }
    if (I == Count) {
      break;
    }
    // The run of ranges whose types may share a block with range I.
    UINT8 Shareable = ShareableTypes(Ranges, Count, I);
    UINTN E = I;
    while (E + 1 < Count && (Shareable & (1u << Ranges[E + 1].type)) != 0) {
      ++E;
    }
    UINT64 RunEnd = Ranges[E].base + Ranges[E].length;
    UINT64 Align = Alignment(B, A0);
    UINT64 Floor = PowerOfTwoFloor(RunEnd - B);
    UINT64 B1 = B + (Align < Floor ? Align : Floor);
    E = I;
    while (E + 1 < Count && B1 > Ranges[E + 1].base) {
      ++E;
    }
    UINT64 Length = Ranges[E].length;
    Ranges[E].length = B1 - Ranges[E].base;
    UINTN Size = *ScratchSize;
    EFI_STATUS Status =
        CalculateBlockMtrrs(DefaultType, A0, &Ranges[I], E - I + 1, Scratch, &Size, &Out);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Needed = Needed > Size ? Needed : Size;
    } else if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Length != Ranges[E].length) {
      UINT64 Rest = Length - Ranges[E].length;
      Ranges[E].base = B1;
      Ranges[E].length = Rest;
      I = E;
    } else {
      I = E + 1;
    }
  }
  if (*ScratchSize < Needed) {
    *ScratchSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  return EFI_SUCCESS;
}
