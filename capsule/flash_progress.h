// The progress display around each SetImage: a table of four operations, live when the
// platform's progress display is installed, silent otherwise.
#pragma once

#include "common/firmware_services/efi_types.h"

struct FLASH_PROGRESS_OPS {
  VOID (*ProgressBegin)(const CHAR16* Title, const CHAR16* Message);
  VOID (*ProgressEnd)();
  VOID (*ProgressFailed)(const CHAR16* Title, const CHAR16* Message);
  EFI_STATUS(EFIAPI* ProgressUpdate)(UINTN Completion); // handed to SetImage
};

// The two words the display keeps its state in, the same two on every call; zero at load.
extern UINTN mProgressBoxWords[2];

// The live operations when ProgressDisplayProtocol is found, else the silent ones.
const FLASH_PROGRESS_OPS* SelectFlashProgressOps();
