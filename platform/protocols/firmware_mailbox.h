// The platform firmware's mailbox to its co-processors, as the board's firmware component
// installs it: every message sent is recorded with its addresses, QueryMode answers the mode a
// scenario sets, and a reply a scenario sets is written back into the message buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "common/firmware_services/protocols/firmware_mailbox.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

// How many message bytes are read from a buffer that lies in no buffer the firmware knows (the
// driver's stack).
inline constexpr size_t kMailboxUnknownBufferLimit = 4096;

struct FirmwareMailboxSettings {
  uint32_t Mode = 0; // 0: normal operation
  EFI_STATUS QueryStatus = EFI_SUCCESS;
  EFI_STATUS SendStatus = EFI_SUCCESS;
  std::vector<uint8_t> Reply; // written into the message buffer, as far as the reply room allows
};

struct MailboxMessage {
  uint32_t DeviceIndex = 0;
  std::vector<uint8_t> Bytes; // what the message buffer held when it was sent
  uint32_t Length = 0;        // the length the caller gave
  uint32_t ReplyRoom = 0;     // the reply length on the way in
  uint8_t HostAddress = 0;
  uint8_t ClientAddress = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  TraceOrigin Origin;
  uint64_t TimeNs = 0;
};

class FirmwareMailbox {
public:
  // The members take no interface pointer, so the instance serving this thread's boot is the one
  // most recently made on it; one boot runs on one thread at a time.
  FirmwareMailbox(ProtocolEnvironment Environment, FirmwareMailboxSettings Settings);
  ~FirmwareMailbox();
  FirmwareMailbox(const FirmwareMailbox&) = delete;
  FirmwareMailbox& operator=(const FirmwareMailbox&) = delete;

  FIRMWARE_MAILBOX_PROTOCOL* Interface() { return &mInterface; }
  const std::vector<MailboxMessage>& Messages() const { return mMessages; }
  size_t ModeQueries() const { return mModeQueries; }

private:
  static EFI_STATUS EFIAPI SendAndWaitReply(UINT32 DeviceIndex, VOID* Message, UINT32 Length,
                                            UINT32* ReplyLength, UINT8 HostAddress,
                                            UINT8 ClientAddress);
  static EFI_STATUS EFIAPI QueryMode(UINT32* Mode);
  static EFI_STATUS EFIAPI NotCalled();

  ProtocolEnvironment mEnvironment;
  FirmwareMailboxSettings mSettings;
  FIRMWARE_MAILBOX_PROTOCOL mInterface{};
  std::vector<MailboxMessage> mMessages;
  size_t mModeQueries = 0;
  FirmwareMailbox* mPrevious = nullptr;
};

} // namespace emu
