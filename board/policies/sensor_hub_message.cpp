// The "bios2ish" message to the sensor hub, through the platform firmware's mailbox.
#include "board/policies/pch_setup_sync.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/firmware_mailbox.h"
#include "common/firmware_services/services.h"
#include "common/helpers/guid_hob.h"

// Sends one fixed 22-byte message to the sensor hub and ignores the outcome. The mailbox protocol
// must be present and report normal mode, and neither skip marker may exist; otherwise the
// function returns silently. Callers therefore cannot tell whether the message went out.
static constexpr UINT32 SENSOR_HUB_DEVICE_INDEX = 0;
static constexpr UINT32 SENSOR_HUB_REPLY_ROOM = 8;
static constexpr UINT8 SENSOR_HUB_HOST_ADDRESS = 0;
static constexpr UINT8 SENSOR_HUB_CLIENT_ADDRESS = 3;

#pragma pack(push, 1)
struct SENSOR_HUB_MESSAGE {
  UINT16 Command;
  UINT16 Length; // bytes that follow
  // The text fills 8 of the 12 bytes; the rest stay zero from the initialiser.
  CHAR8 Name[12];
  UINT16 Field1;
  UINT16 Field2;
  UINT16 Field3;
};
#pragma pack(pop)
// The layout is what goes through the mailbox: 2 + 2 + 12 + 3 * 2 = 22 bytes, without padding.
static_assert(sizeof(SENSOR_HUB_MESSAGE) == 22);
static_assert(offsetof(SENSOR_HUB_MESSAGE, Field1) == 16);

BOOLEAN SensorHubMessageSuppressed() {
  // The HOB's presence alone decides; its contents are not read.
  if (FindGuidHob(&gSensorHubMessageSkipHobGuid) != nullptr) {
    return TRUE;
  }
  VOID* Interface = nullptr;
  return !EFI_ERROR(gBS->LocateProtocol(&SensorHubMessageSkipProtocol, nullptr, &Interface));
}

VOID SendSensorHubMessage() {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&FirmwareMailboxProtocol, nullptr, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  FIRMWARE_MAILBOX_PROTOCOL* Mailbox = static_cast<FIRMWARE_MAILBOX_PROTOCOL*>(Interface);
  UINT32 Mode = 0;
  if (EFI_ERROR(Mailbox->QueryMode(&Mode)) || Mode != FIRMWARE_MAILBOX_MODE_NORMAL) {
    return;
  }
  if (SensorHubMessageSuppressed()) {
    return;
  }
  SENSOR_HUB_MESSAGE Message = {};
  Message.Command = 0x0001;
  // 22 - 4 = 18, as Command and Length do not count themselves.
  Message.Length = sizeof(Message) - offsetof(SENSOR_HUB_MESSAGE, Name);
  CopyMem(Message.Name, "bios2ish", 8);
  Message.Field1 = 0x0001;
  Message.Field2 = 0x0001;
  Message.Field3 = 0x0000;
  // Passed by address, so it must be a variable; its value is not looked at after the call.
  UINT32 ReplyLength = SENSOR_HUB_REPLY_ROOM;
  Mailbox->SendAndWaitReply(SENSOR_HUB_DEVICE_INDEX, &Message, sizeof(Message), &ReplyLength,
                            SENSOR_HUB_HOST_ADDRESS, SENSOR_HUB_CLIENT_ADDRESS);
}
