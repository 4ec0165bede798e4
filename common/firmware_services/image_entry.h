// Declares a driver's image entry point under the one symbol both builds' loaders look for.
#pragma once

#include "common/firmware_services/efi_system_table.h"

#define EFI_DRIVER_ENTRY_POINT(Function)                                                           \
  extern "C" DXE_EXPORT EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle,                \
                                                            EFI_SYSTEM_TABLE* SystemTable) {       \
    return Function(ImageHandle, SystemTable);                                                     \
  }
