// Listing of the capsule directory in its fixed order, without ".", hidden or system entries.
#pragma once

#include "common/firmware_services/protocols/simple_file_system.h"

// Most entries a listing keeps; a directory that reads on beyond is cut there.
inline constexpr UINTN CAPSULE_DIRECTORY_MAX_ENTRIES = 0x10000;
// Longest entry name a listing keeps, in characters.
inline constexpr UINTN CAPSULE_DIRECTORY_MAX_NAME = 0x8000;

// Reads every entry of Directory and returns them sorted with CompareDirEntries, in a pool array
// ended by a none pointer; each entry is its own pool buffer. The caller frees the entries and
// the array. None when the array cannot be allocated.
EFI_FILE_INFO** ListCapsuleDirectory(EFI_FILE_PROTOCOL* Directory);
// Frees a listing and every entry still in it.
VOID FreeCapsuleDirectory(EFI_FILE_INFO** List);
