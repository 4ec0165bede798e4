// In-place sort of directory entries in CompareDirEntries order: an introsort with an explicit
// stack of bounded depth, so sorted, reversed or all-equal listings cost O(n log n) time and a
// fixed amount of stack. Equal names keep no particular order.
#pragma once

#include "common/firmware_services/protocols/simple_file_system.h"

VOID SortDirEntries(EFI_FILE_INFO** Entries, UINTN Count);
