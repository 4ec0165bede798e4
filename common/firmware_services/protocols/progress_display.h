// The platform's firmware-update progress display: the two members the capsule driver calls.
// The interface is a table of pointers; only the slots below are used.
#pragma once

#include "common/firmware_services/board_guids.h"

// A message box: title, message, kind (1 = notice) and a byte that receives the selection.
typedef EFI_STATUS(EFIAPI* PROGRESS_DISPLAY_SHOW_MESSAGE_BOX)(const CHAR16* Title,
                                                              const CHAR16* Message, UINT8 Kind,
                                                              UINT8* Selection);
// The progress box: state (1 open, 2 update, 3 close), title, message, an unused pointer, the
// percentage and two words the display keeps its state in between calls.
typedef EFI_STATUS(EFIAPI* PROGRESS_DISPLAY_SHOW_PROGRESS_BOX)(UINT8 State, const CHAR16* Title,
                                                               const CHAR16* Message, VOID* Unused,
                                                               UINTN Percent, UINTN* Word1,
                                                               UINTN* Word2);

inline constexpr UINT8 PROGRESS_BOX_OPEN = 1;
inline constexpr UINT8 PROGRESS_BOX_UPDATE = 2;
inline constexpr UINT8 PROGRESS_BOX_CLOSE = 3;
inline constexpr UINT8 PROGRESS_MESSAGE_BOX_NOTICE = 1;

struct PROGRESS_DISPLAY_PROTOCOL {
  VOID* Reserved0[4];
  PROGRESS_DISPLAY_SHOW_MESSAGE_BOX ShowMessageBox; // byte offset 0x20
  VOID* Reserved1[10];
  PROGRESS_DISPLAY_SHOW_PROGRESS_BOX ShowProgressBox; // byte offset 0x78
};
static_assert(offsetof(PROGRESS_DISPLAY_PROTOCOL, ShowMessageBox) == 0x20);
static_assert(offsetof(PROGRESS_DISPLAY_PROTOCOL, ShowProgressBox) == 0x78);
