// Text of single device-path nodes in the standard forms, appended to a growing UCS-2 text.
#pragma once

#include "common/firmware_services/efi_device_path.h"

// A growing text: pool memory owned by whoever takes Text. Starts all zero. Once growing fails
// Text is none and stays none.
struct TEXT_BUFFER {
  CHAR16* Text;
  UINTN Count;    // characters, NUL excluded
  UINTN Capacity; // bytes allocated
};

// Formats with the UCS-2 conventions of the format engine and appends; returns Text.
CHAR16* AppendText(TEXT_BUFFER* Buffer, const CHAR16* Format, ...);

// Appends the text of one node. Only the node's own Length bytes are read; a node shorter than
// its form needs, or of an unknown kind, gets the generic form of its raw bytes. Both options
// select shorter forms that this system never asks for; the full forms are always produced.
VOID NodeToText(TEXT_BUFFER* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly,
                BOOLEAN AllowShortcuts);
