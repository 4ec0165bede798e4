// The variable-MTRR calculation: a short list of power-of-two blocks that, with the default type
// and the processor's overlap rules (UC over all, WT over WB), reproduces a memory map.
#pragma once

#include "board/cache/mtrr_image.h"

// Ranges: ascending, adjacent, none empty, no two neighbours of one type, every type a memory
// type, ending at or below 2^63; they are trimmed in place. A0 (a power of two) is the alignment
// of address 0. ScratchSize in/out: on EFI_BUFFER_TOO_SMALL it holds the size needed. Results:
// EFI_SUCCESS, EFI_BUFFER_TOO_SMALL, EFI_OUT_OF_RESOURCES (output full), EFI_INVALID_PARAMETER
// (a list not of that form).
EFI_STATUS CalculateVariableMtrrs(UINT32 DefaultType, UINT64 A0, TypedRange* Ranges, UINTN Count,
                                  VOID* Scratch, UINTN* ScratchSize, TypedRange* Output,
                                  UINTN Capacity, UINTN* OutputCount);
