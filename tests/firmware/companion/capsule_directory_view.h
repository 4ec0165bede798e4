// The capsule directory as the firmware's file system returns it, one console line per entry in
// the order Read gives them, and opens of single files in it.
#pragma once

#include "common/firmware_services/protocols/simple_file_system.h"

inline constexpr CHAR16 CAPSULE_DIRECTORY[] = u"\\EFI\\UpdateCapsule";

// "listing: 'NAME' attributes 0x.. size N" per entry; the Read status that ended the listing.
EFI_STATUS ShowCapsuleDirectory(EFI_FILE_PROTOCOL* Root);
// Opens CAPSULE_DIRECTORY\Name (Length characters, not terminated) and closes it again; the
// status of the open.
EFI_STATUS OpenCapsuleFile(EFI_FILE_PROTOCOL* Root, const CHAR16* Name, UINTN Length,
                           UINT64 OpenMode);
