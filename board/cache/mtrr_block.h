// The graph of one block of the variable-MTRR calculation: its vertex records and weight matrix
// in the caller's scratch buffer, and the pieces that price and emit settings over them.
#pragma once

#include "board/cache/mtrr_image.h"

inline constexpr UINT8 MTRR_NO_EDGE = 255;

struct BlockVertex {
  UINT64 address;   // start of the vertex's block
  UINT64 alignment; // Alignment(address)
  UINT64 length;    // length of the vertex's own block
  UINT8 type : 7;
  UINT8 visited : 1;
  UINT8 weight;    // path weight found by ShortestMtrrPath
  UINT16 previous; // predecessor on that path
};
static_assert(sizeof(BlockVertex) == 32);
static_assert(offsetof(BlockVertex, weight) == 25);
static_assert(offsetof(BlockVertex, previous) == 26);

// The output list of settings; Settings none means weights are only priced.
struct MtrrOutput {
  TypedRange* Settings;
  UINTN Capacity;
  UINTN* Count;
};

// The weight matrix: W[x][y] for x < y mandatory, for x > y the optional weight of y to x.
struct BlockGraph {
  UINT32 DefaultType;
  UINT64 A0;
  const TypedRange* Ranges;
  UINTN RangeCount;
  UINTN VertexCount;
  BlockVertex* Vertices;
  UINT8* Weights;
  UINT8& W(UINTN X, UINTN Y) const { return Weights[X * VertexCount + Y]; }
};

INTN HighestSetBit(UINT64 Value);
UINT64 Alignment(UINT64 Address, UINT64 A0);
UINT32 HighestType(UINT8 Set);
EFI_STATUS EmitSetting(const MtrrOutput* Output, UINT64 Base, UINT64 Length, UINT32 Type);
// The first range whose end lies above Address (ranges ascending): where a walk from Address
// starts, as the ranges before it cannot hold it.
UINTN FirstRangeEndingAfter(const TypedRange* Ranges, UINTN Count, UINT64 Address);
UINTN CountRangeTypes(const TypedRange* Ranges, UINTN Count, UINT64 Base, UINT64 Length,
                      UINT8* Set);
UINT8 ShareableTypes(const TypedRange* Ranges, UINTN Count, UINTN Index);

// Dijkstra over vertices Start to Stop. FALSE when Stop cannot be reached below weight 255: the
// search then ends there, with Stop unvisited, and marks nothing outside the vertices.
BOOLEAN ShortestMtrrPath(const BlockGraph* Graph, UINTN Start, UINTN Stop, BOOLEAN Optional);
// Prices (no output settings: sets W[Start][Stop] and W[Stop][Start]) or emits one setting of
// the least-precedence type of Set over [Start, Stop) and the settings laid over it.
EFI_STATUS CoverAndOverride(const BlockGraph* Graph, UINTN Start, UINTN Stop, UINT8 Set,
                            UINTN TypeCount, const MtrrOutput* Output);
EFI_STATUS CalculateBlockMtrrs(UINT32 DefaultType, UINT64 A0, const TypedRange* Ranges, UINTN Count,
                               VOID* Scratch, UINTN* ScratchSize, const MtrrOutput* Output);
