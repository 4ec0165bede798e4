// Giving one address range one memory type inside an MTRR image: fixed-range bytes below 1 MiB,
// recalculated variable pairs above, with every pair that stays the same kept in its slot.
#pragma once

#include "board/cache/mtrr_image.h"

// EFI_SUCCESS; EFI_UNSUPPORTED (no MTRRs, a bound off the 4 KiB grid, beyond the address width,
// or off the fixed-range unit below 1 MiB); EFI_INVALID_PARAMETER (length 0, not a memory type);
// EFI_OUT_OF_RESOURCES (map or pairs exhausted); EFI_BUFFER_TOO_SMALL (a block beyond the
// scratch). On any failure the image is left exactly as it was.
EFI_STATUS SetImageMemoryType(MtrrImage* Image, UINT64 Base, UINT64 Length, UINT32 Type);
