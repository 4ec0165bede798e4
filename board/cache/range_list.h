// Sorted lists of adjacent typed ranges covering the address space: giving one span one type,
// and overlaying decoded variable pairs with the processor's precedence.
#pragma once

#include "board/cache/mtrr_image.h"

// Gives [Base, Base + Length) the type; neighbours of one type are merged. The span is clipped
// to the end of the list. EFI_ALREADY_STARTED when it is already one range of that type,
// EFI_OUT_OF_RESOURCES when the list would exceed Capacity, EFI_INVALID_PARAMETER for an empty
// span or one outside the list; in all three cases nothing changes.
EFI_STATUS SetRangeType(TypedRange* List, UINTN Capacity, UINTN* Count, UINT64 Base, UINT64 Length,
                        UINT32 Type);

// WB pairs first, then the other types but UC, then UC; pairs of length 0 are skipped.
EFI_STATUS OverlayVariableMtrrs(const TypedRange* Decoded, UINT32 PairCount, TypedRange* List,
                                UINTN Capacity, UINTN* Count);
