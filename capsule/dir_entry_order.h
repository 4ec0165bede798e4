// The order of the capsule directory: the parent entry, then subdirectories, then files, each
// group by name without regard to case, the part before the extension compared first.
#pragma once

#include "common/firmware_services/protocols/simple_file_system.h"

// Negative when A goes first, positive when B goes first, 0 when they are equal.
INTN CompareDirEntries(const EFI_FILE_INFO* A, const EFI_FILE_INFO* B);
// The same on two NUL-terminated names.
INTN CompareFileNames(const CHAR16* X, const CHAR16* Y);
// The same on two names of given lengths, the shorter padded with spaces.
INTN CompareNamesNoCase(const CHAR16* X, UINTN XLength, const CHAR16* Y, UINTN YLength);
