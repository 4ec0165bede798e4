// Byte-level memory operations that driver code uses instead of a C library.
#pragma once

#include "common/firmware_services/efi_types.h"

// Copies Length bytes; the ranges may overlap.
VOID CopyMem(VOID* Destination, const VOID* Source, UINTN Length);
VOID SetMem(VOID* Buffer, UINTN Length, UINT8 Value);
VOID ZeroMem(VOID* Buffer, UINTN Length);
// Returns 0 when equal, else the difference of the first unequal bytes.
INTN CompareMem(const VOID* Left, const VOID* Right, UINTN Length);
BOOLEAN CompareGuid(const EFI_GUID* Left, const EFI_GUID* Right);
