// The firmware mailbox's members: messages recorded, the mode and the reply answered.
#include "platform/protocols/firmware_mailbox.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/text.h"

namespace emu {
namespace {

// Answers mailbox calls on behalf of the instance that this thread-local pointer names, since the
// members receive no interface pointer. The constructor makes the new instance current and
// remembers the one before it, and the destructor puts that one back. SendAndWaitReply runs each
// call through admission, argument checks, capture and reply, then records it with its outcome.
// QueryMode only counts and answers.
thread_local FirmwareMailbox* tServing = nullptr;

} // namespace

FirmwareMailbox::FirmwareMailbox(ProtocolEnvironment Environment, FirmwareMailboxSettings Settings)
    : mEnvironment(std::move(Environment)), mSettings(std::move(Settings)), mPrevious(tServing) {
  mInterface.SendAndWaitReply = SendAndWaitReply;
  // The unused slots get a stub, so a driver calling one receives EFI_UNSUPPORTED instead of
  // jumping through a null pointer.
  for (VOID*& Member : mInterface.Members2To8) {
    Member = reinterpret_cast<VOID*>(&NotCalled);
  }
  mInterface.QueryMode = QueryMode;
  tServing = this;
}

// mPrevious is a raw pointer, so instances on one thread must be destroyed in the reverse order of
// their creation.
FirmwareMailbox::~FirmwareMailbox() {
  if (tServing == this) {
    tServing = mPrevious;
  }
}

EFI_STATUS EFIAPI FirmwareMailbox::NotCalled() {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FirmwareMailbox::QueryMode(UINT32* Mode) {
  FirmwareMailbox* Self = tServing;
  if (Self == nullptr) {
    return EFI_NOT_READY;
  }
  if (auto Refused = Self->mEnvironment.Enter("Mailbox.QueryMode")) {
    Self->mEnvironment.Note("Mailbox.QueryMode", "refused by the firmware", *Refused);
    return *Refused;
  }
  Self->mModeQueries++;
  EFI_STATUS Status = Mode == nullptr ? EFI_INVALID_PARAMETER : Self->mSettings.QueryStatus;
  // EFI_ERROR is false for warnings too, so a configured warning status still delivers the mode.
  if (!EFI_ERROR(Status)) {
    *Mode = Self->mSettings.Mode;
  }
  Self->mEnvironment.Note("Mailbox.QueryMode", Text("mode %u", Self->mSettings.Mode), Status);
  return Status;
}

EFI_STATUS EFIAPI FirmwareMailbox::SendAndWaitReply(UINT32 DeviceIndex, VOID* Message,
                                                    UINT32 Length, UINT32* ReplyLength,
                                                    UINT8 HostAddress, UINT8 ClientAddress) {
  FirmwareMailbox* Self = tServing;
  if (Self == nullptr) {
    return EFI_NOT_READY;
  }
  // The reply room is saved now because a successful call overwrites *ReplyLength below.
  MailboxMessage Sent{.DeviceIndex = DeviceIndex,
                      .Length = Length,
                      .ReplyRoom = ReplyLength != nullptr ? *ReplyLength : 0,
                      .HostAddress = HostAddress,
                      .ClientAddress = ClientAddress};
  // A refused call still reaches the record at the end, with its status but no bytes.
  if (auto Refused = Self->mEnvironment.Enter("Mailbox.SendAndWaitReply")) {
    Sent.Status = *Refused;
  } else if (Message == nullptr || ReplyLength == nullptr) {
    Sent.Status = EFI_INVALID_PARAMETER;
  } else {
    // The message is read no further than the buffer it lies in reaches.
    std::span<const uint8_t> Known = Self->mEnvironment.BufferAt(Message);
    size_t Readable = Known.empty() ? kMailboxUnknownBufferLimit : Known.size();
    if (Length > Readable) {
      Sent.Status = EFI_INVALID_PARAMETER;
    } else {
      const auto* Bytes = static_cast<const uint8_t*>(Message);
      // Must come before the reply is copied, which lands in the same buffer.
      Sent.Bytes.assign(Bytes, Bytes + Length);
      Sent.Status = Self->mSettings.SendStatus;
      if (!EFI_ERROR(Sent.Status)) {
        // The smallest of the three limits wins: room for 64, 48 readable bytes and a 16-byte
        // reply give 16. A longer reply is cut short without an error.
        size_t Room = std::min<size_t>({*ReplyLength, Readable, Self->mSettings.Reply.size()});
        if (Room != 0) {
          std::memcpy(Message, Self->mSettings.Reply.data(), Room);
        }
        *ReplyLength = static_cast<UINT32>(Room);
      }
    }
  }
  std::string Detail = Text("device %u, %u bytes, host 0x%02X, client 0x%02X", DeviceIndex, Length,
                            HostAddress, ClientAddress);
  // Without a trace record the time stays 0.
  if (TraceRecord* Note =
          Self->mEnvironment.Note("Mailbox.SendAndWaitReply", Detail, Sent.Status)) {
    Note->Size = Length;
    Sent.TimeNs = Note->TimeNs;
  }
  if (Self->mEnvironment.Log != nullptr) {
    Sent.Origin = Self->mEnvironment.Log->Origin();
  }
  EFI_STATUS Status = Sent.Status;
  Self->mMessages.push_back(std::move(Sent));
  return Status;
}

} // namespace emu
