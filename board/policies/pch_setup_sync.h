// PCH setup synchronisation and the sensor-hub message, at the end of DXE.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

inline constexpr CHAR16 PCH_SETUP_VARIABLE_NAME[] = u"PchSetup";
inline constexpr UINTN PCH_SETUP_VARIABLE_SIZE = 1734;
// 1 asks for one sensor-hub message; the request is cleared once served.
inline constexpr UINTN PCH_SETUP_SENSOR_HUB_REQUEST_OFFSET = 1561;

// Set by the first run of PchSetupSync; a second signal does nothing.
extern BOOLEAN mPchSetupSynced;

// Notify function in the end-of-DXE group: two S3 boot-script I/O writes, then the sensor-hub
// request of "PchSetup".
VOID EFIAPI PchSetupSync(EFI_EVENT Event, VOID* Context);
// Sends the "bios2ish" message through the firmware mailbox, unless it is absent, not in normal
// mode or the message is suppressed.
VOID SendSensorHubMessage();
// TRUE while the skip HOB exists or the skip protocol is installed.
BOOLEAN SensorHubMessageSuppressed();
