// The graphics driver's version protocol, installed by the platform's graphics driver; its GUID is
// GopVersionProtocol in board_guids.h.
#pragma once

#include "common/firmware_services/board_guids.h"

struct GOP_VERSION_PROTOCOL;
// Hands back a version text that the protocol owns; the caller does not free it.
typedef EFI_STATUS(EFIAPI* GOP_GET_VERSION_TEXT)(GOP_VERSION_PROTOCOL* This, const CHAR8* Language,
                                                 CHAR16** Version);

struct GOP_VERSION_PROTOCOL {
  VOID* GetVersion; // not called by the drivers
  GOP_GET_VERSION_TEXT GetVersionText;
};
static_assert(offsetof(GOP_VERSION_PROTOCOL, GetVersionText) == 8);
