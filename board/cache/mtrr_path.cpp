// Least-weight paths through a block's graph, and the cover-and-override step that prices or
// emits a setting of one type with the settings of the other types laid over it.
#include "board/cache/mtrr_block.h"

// Finds cheapest paths and turns spans into a cover with overrides. ShortestMtrrPath leaves
// weights and predecessors in the vertices. CoverAndOverride picks the cover type, walks the
// ranges and hands each unbroken run of other types to OverrideRun, which searches a path of its
// own when three types are involved. Emitting such a path calls CoverAndOverride again with two
// types, which needs no search, so the recursion ends there. Without an output the same walk adds
// prices to W; emission relies on those prices.
BOOLEAN ShortestMtrrPath(const BlockGraph* Graph, UINTN Start, UINTN Stop, BOOLEAN Optional) {
  BlockVertex* V = Graph->Vertices;
  for (UINTN Index = Start; Index <= Stop; ++Index) {
    V[Index].visited = 0;
    UINT8 Weight = Graph->W(Start, Index);
    // Inside a cover even the default type must be stated, so both weights count. A missing edge
    // is left at 255, since adding to it could wrap to a small weight.
    if (Weight != MTRR_NO_EDGE && Optional) {
      Weight = static_cast<UINT8>(Weight + Graph->W(Index, Start));
    }
    V[Index].weight = Weight;
  }
  UINTN M = Start;
  UINTN MinWeight = 0;
  while (!V[Stop].visited) {
    const UINT8* Row = &Graph->W(M, 0);
    for (UINTN Index = Start + 1; Index <= Stop; ++Index) {
      if (V[Index].visited) {
        continue;
      }
      UINTN D = Row[Index];
      if (D == MTRR_NO_EDGE) {
        continue;
      }
      UINTN O = Optional ? Graph->W(Index, M) : 0;
      // Equality must pass: a direct edge of weight 1 already set the vertex to 1, and only the
      // first round, with 0 + 1 <= 1, records Start as its predecessor. The sum fits 8 bits
      // because it does not exceed the stored weight.
      if (MinWeight + D + O <= V[Index].weight) {
        V[Index].weight = static_cast<UINT8>(MinWeight + D + O);
        V[Index].previous = static_cast<UINT16>(M);
      }
    }
    M = Graph->VertexCount;
    MinWeight = MTRR_NO_EDGE;
    for (UINTN Index = Start + 1; Index <= Stop; ++Index) {
      // The strict comparison with 255 keeps unreachable vertices from being chosen.
      if (!V[Index].visited && V[Index].weight < MinWeight) {
        MinWeight = V[Index].weight;
        M = Index;
      }
    }
    if (M == Graph->VertexCount) {
      return FALSE; // nothing reachable below 255 is left: Stop has no path
    }
    V[M].visited = 1;
  }
  return TRUE;
}

// The vertex from First to Last at Address, or VertexCount; vertex addresses ascend strictly.
static UINTN FindVertex(const BlockGraph* Graph, UINTN First, UINTN Last, UINT64 Address) {
  UINTN Low = First;
  UINTN High = Last + 1;
  while (Low < High) {
    UINTN Middle = Low + (High - Low) / 2;
    if (Graph->Vertices[Middle].address < Address) {
      Low = Middle + 1;
    } else {
      High = Middle;
    }
  }
  return Low <= Last && Graph->Vertices[Low].address == Address ? Low : Graph->VertexCount;
}

// The settings that give one run of other types its place inside a cover.
static EFI_STATUS OverrideRun(const BlockGraph* Graph, UINTN Start, UINTN Stop, UINT8 Others,
                              UINT32 Second, UINTN TypeCount, UINT64 RunBase, UINT64 RunLength,
                              const MtrrOutput* Output) {
  const BlockVertex* V = Graph->Vertices;
  UINTN S = FindVertex(Graph, Start, Stop, RunBase);
  // A failed first lookup is passed on in E, so one test covers both ends.
  UINTN E = S == Graph->VertexCount ? S : FindVertex(Graph, S, Stop, RunBase + RunLength);
  if (E == Graph->VertexCount) {
    // A run that does not begin and end on vertices cannot be priced: no edge.
    if (Output == nullptr) {
      Graph->W(Start, Stop) = MTRR_NO_EDGE;
    }
    return EFI_OUT_OF_RESOURCES;
  }
  // With two types the run has a single type, so each of its vertices becomes one setting: three
  // vertices add 3 to the weight. A single vertex needs no search either.
  if (TypeCount == 2 || E == S + 1) {
    if (Output == nullptr) {
      Graph->W(Start, Stop) = static_cast<UINT8>(Graph->W(Start, Stop) + (E - S));
      return EFI_SUCCESS;
    }
    for (UINTN Index = S; Index < E; ++Index) {
      EFI_STATUS Status = EmitSetting(Output, V[Index].address, V[Index].length, V[Index].type);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return EFI_SUCCESS;
  }
  // Two other types remain, and one may cover the other. The search counts optional weights
  // because the run already lies inside a cover.
  if (!ShortestMtrrPath(Graph, S, E, TRUE)) {
    if (Output == nullptr) {
      Graph->W(Start, Stop) = MTRR_NO_EDGE;
    }
    return EFI_OUT_OF_RESOURCES;
  }
  if (Output == nullptr) {
    Graph->W(Start, Stop) = static_cast<UINT8>(Graph->W(Start, Stop) + V[E].weight);
    return EFI_SUCCESS;
  }
  UINTN Current = E;
  while (Current != S) {
    UINTN Previous = V[Current].previous;
    if (Previous < S || Previous >= Current) {
      return EFI_OUT_OF_RESOURCES; // not a forward path: nothing sound to emit
    }
    EFI_STATUS Status = EFI_SUCCESS;
    // A single block keeps its own type. A longer edge gets Second, and the remaining type is then
    // laid over it below.
    if (Graph->W(Previous, Current) + Graph->W(Current, Previous) != 0) {
      Status = EmitSetting(Output, V[Previous].address, V[Current].address - V[Previous].address,
                           Previous == Current - 1 ? V[Previous].type : Second);
    }
    if (!EFI_ERROR(Status) && Previous != Current - 1) {
      Status = CoverAndOverride(Graph, Previous, Current, Others, 2, Output);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Current = Previous;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CoverAndOverride(const BlockGraph* Graph, UINTN Start, UINTN Stop, UINT8 Set,
                            UINTN TypeCount, const MtrrOutput* Output) {
  UINT64 Base = Graph->Vertices[Start].address;
  UINT64 Remaining = Graph->Vertices[Stop].address - Base;
  UINT32 Lowest = HighestType(Set);
  UINT8 Others = static_cast<UINT8>(Set & ~(1u << Lowest));
  UINT32 Second = HighestType(Others);
  if (Output == nullptr) {
    // The cover's own setting is mandatory unless it has the default type, when it is only
    // optional. OverrideRun adds the overrides to the mandatory weight.
    Graph->W(Start, Stop) = Lowest != Graph->DefaultType ? 1 : 0;
    Graph->W(Stop, Start) = Lowest == Graph->DefaultType ? 1 : 0;
  }
  UINT64 RunBase = 0;
  UINT64 RunLength = 0;
  for (UINTN Index = FirstRangeEndingAfter(Graph->Ranges, Graph->RangeCount, Base);
       Index < Graph->RangeCount && Remaining != 0; ++Index) {
    const TypedRange& Range = Graph->Ranges[Index];
    UINT64 End = Range.base + Range.length;
    if (Base < Range.base || End <= Base) {
      continue;
    }
    UINT64 Part = Base + Remaining > End ? End - Base : Remaining;
    if ((Others & (1u << Range.type)) != 0) {
      if (RunLength == 0) {
        RunBase = Base;
      }
      RunLength += Part;
    }
    Base += Part;
    Remaining -= Part;
    if (RunLength == 0) {
      continue;
    }
    // Adjacent ranges of other types join into one run, which closes when the cover's type returns
    // or the span ends.
    if (Range.type == Lowest || Remaining == 0) {
      EFI_STATUS Status =
          OverrideRun(Graph, Start, Stop, Others, Second, TypeCount, RunBase, RunLength, Output);
      if (EFI_ERROR(Status)) {
        // When pricing, the failure is already stored as a missing edge. Stopping here matters, as
        // a later run would add to 255 and wrap.
        return Output == nullptr ? EFI_SUCCESS : Status;
      }
      RunLength = 0;
    }
  }
  return EFI_SUCCESS;
}
