// The recomputed MTRR set, loaded on every processor at ready to boot.
#pragma once

#include "board/cache/mtrr_image.h"
#include "common/firmware_services/efi_boot_services.h"

// Notify function in the ready-to-boot group.
VOID EFIAPI ReadyToBootCacheSetup(EFI_EVENT Event, VOID* Context);

// Captures the boot processor's MTRRs into Image, releases the boot-time overrides, writes the
// map afresh with as few pairs as it can and loads the result on the boot processor.
EFI_STATUS RecomputeMtrrImage(MtrrImage* Image);
// Turns the flash window's WP and the graphics aperture's WC back into UC in Image.
VOID ReleaseBootCacheOverrides(MtrrImage* Image);
// Writes Map into Fresh range by range, then the high-MMIO hole and a write-back stretch to a
// power of two above the top of memory.
EFI_STATUS ProgramMemoryMap(MtrrImage* Fresh, UINT64 TopOfMemory, const TypedRange* Map,
                            UINTN Count);
