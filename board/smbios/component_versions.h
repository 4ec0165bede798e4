// Versions of the network (UNDI) and graphics drivers, collected as their protocols appear.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Notify function armed on installations of EFI_PXE_BASE_CODE_PROTOCOL: the "UNDI Version"
// entry from the driver-binding version of the image loaded from the UNDI firmware file.
VOID EFIAPI CollectUndiVersion(EFI_EVENT Event, VOID* Context);
// Notify function armed on installations of GopVersionProtocol: the "GOP Version" entry from the
// graphics driver's version text.
VOID EFIAPI CollectGopVersion(EFI_EVENT Event, VOID* Context);

// The three components of a version text: each decimal digit becomes one hexadecimal nibble, a
// '.' moves on to the next component, other characters are skipped, digits after the third
// component are ignored. At most Limit characters are looked at.
VOID ParseGopVersionText(const CHAR16* Text, UINTN Limit, UINT32 Components[3]);
