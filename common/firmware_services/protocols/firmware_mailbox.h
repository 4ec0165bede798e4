// The platform firmware's mailbox to its co-processors (the sensor hub among them); its GUID is
// FirmwareMailboxProtocol in board_guids.h. Its members take no interface pointer.
#pragma once

#include "common/firmware_services/board_guids.h"

// Sends Length bytes of Message and waits for the reply, which may be written into Message;
// *ReplyLength is the room for it on the way in and its size on the way out.
typedef EFI_STATUS(EFIAPI* FIRMWARE_MAILBOX_SEND_AND_WAIT_REPLY)(UINT32 DeviceIndex, VOID* Message,
                                                                 UINT32 Length, UINT32* ReplyLength,
                                                                 UINT8 HostAddress,
                                                                 UINT8 ClientAddress);
// Mode 0 is normal operation.
typedef EFI_STATUS(EFIAPI* FIRMWARE_MAILBOX_QUERY_MODE)(UINT32* Mode);

inline constexpr UINT32 FIRMWARE_MAILBOX_MODE_NORMAL = 0;

struct FIRMWARE_MAILBOX_PROTOCOL {
  FIRMWARE_MAILBOX_SEND_AND_WAIT_REPLY SendAndWaitReply;
  VOID* Members2To8[7]; // not called by the drivers
  FIRMWARE_MAILBOX_QUERY_MODE QueryMode;
};
static_assert(offsetof(FIRMWARE_MAILBOX_PROTOCOL, QueryMode) == 64);
