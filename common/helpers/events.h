// Arming notify functions on protocol installations and on the ready-to-boot event group.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Arms Notify on each installation of Protocol and signals it once at once, so that it also
// sees a protocol installed before the registration. Notify must cope with the protocol absent.
EFI_EVENT CreateProtocolNotify(const EFI_GUID* Protocol, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                               VOID** Registration);

// Arms Notify (or a function that does nothing) in the ready-to-boot group at TPL_CALLBACK.
EFI_STATUS CreateReadyToBootEvent(EFI_EVENT_NOTIFY Notify, EFI_EVENT* Event);
