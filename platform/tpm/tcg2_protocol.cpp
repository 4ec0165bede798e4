// The TPM 2.0 protocol's members, with the argument checks of the TCG EFI protocol.
#include "platform/tpm/tcg2_protocol.h"
#include "platform/tpm/tpm_command.h"

#include <cstring>

#include "platform/machine/text.h"
#include "platform/tpm/tpm_algorithms.h"

namespace emu {
namespace {

// Answers the TCG2 protocol calls on behalf of an optional TPM device. The static entries reject a
// null This, recover the object with From, and let the environment's Enter end the call early
// before any other work. Measurements go through HashLogExtendEvent to Measure, which checks the
// caller's event, has the TPM hash and extend, and appends a record to mLog. The bank lists are
// read once at construction and then used for both the capability answers and the log records.
// Measurement calls and completed events are also reported to mSeen.
constexpr UINT16 kMaxCommandSize = 4096;
constexpr UINT16 kMaxResponseSize = 4096;
constexpr uint32_t kPcrCount = kTpmPcrCount;

} // namespace

Tcg2Protocol::Tcg2Protocol(ProtocolEnvironment Environment, TpmDevice* Device, size_t LogCapacity,
                           board::TpmObservation& Seen)
    : mEnvironment(std::move(Environment)), mDevice(Device), mSeen(Seen), mLog(LogCapacity) {
  mInterface.Protocol = {GetCapabilityEntry,
                         GetEventLogEntry,
                         HashLogExtendEventEntry,
                         SubmitCommandEntry,
                         GetActivePcrBanksEntry,
                         SetActivePcrBanksEntry,
                         GetResultOfSetActivePcrBanksEntry};
  // From casts the interface pointer to Binding, which works only while Protocol is its first
  // member. Self would point at the wrong object after a copy, and the class forbids copying.
  mInterface.Self = this;
  // Without a device the bank lists stay empty, the manufacturer stays 0 and the log gets no first
  // record.
  if (mDevice != nullptr) {
    Tpm2Client Tpm(*mDevice);
    mBanks = Tpm.AllocatedBanks();
    mImplemented = Tpm.ImplementedBanks();
    mManufacturer = Tpm.Manufacturer();
    // This must be the log's first record, since it lists the digest sizes a reader needs for the
    // later ones. It is built from mBanks, so the banks have to be read before it.
    mLog.Append(SpecIdEventRecord(mBanks));
  }
}

EFI_TCG2_EVENT_ALGORITHM_BITMAP Tcg2Protocol::BankBits(const std::vector<TPM_ALG_ID>& Banks) const {
  EFI_TCG2_EVENT_ALGORITHM_BITMAP Bits = 0;
  for (TPM_ALG_ID Bank : Banks) {
    // An algorithm missing from the table adds no bit.
    if (const TpmAlgorithm* Algorithm = TpmAlgorithmById(Bank)) {
      Bits |= Algorithm->Bit;
    }
  }
  return Bits;
}

bool Tcg2Protocol::Readable(const void* Pointer, uint64_t Size) const {
  return CallerBufferHolds(mEnvironment, Pointer, Size);
}

// Checks everything the caller supplied before the TPM is touched, since an extend cannot be taken
// back. Pcr is written as soon as the event's fixed part has been read, so a later refusal can
// still be traced to its PCR; before that it keeps the value the caller gave it.
EFI_STATUS Tcg2Protocol::Measure(UINT64 Flags, EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                 const EFI_TCG2_EVENT* Event, uint32_t* Pcr) {
  const auto* DataBytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Data));
  // Null data is accepted only with a length of 0. Just the part ahead of the event bytes is
  // checked here, because Size must be read before the rest can be.
  if (Event == nullptr || (DataBytes == nullptr && Length != 0) ||
      (Flags & ~(EFI_TCG2_EXTEND_ONLY | PE_COFF_IMAGE)) != 0 ||
      !Readable(Event, offsetof(EFI_TCG2_EVENT, Event))) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TCG2_EVENT Head;
  std::memcpy(&Head, Event, offsetof(EFI_TCG2_EVENT, Event));
  *Pcr = Head.Header.PCRIndex;
  // The header size is the caller's word: it must cover the header and stay inside Size, and
  // Size inside the buffer the event lies in.
  if (Head.Header.HeaderSize < sizeof(EFI_TCG2_EVENT_HEADER) ||
      Head.Size < sizeof(UINT32) + static_cast<uint64_t>(Head.Header.HeaderSize) ||
      !Readable(Event, Head.Size) || Head.Header.PCRIndex >= kPcrCount ||
      !Readable(DataBytes, Length)) {
    // The sum above is done in 64 bits, so a HeaderSize near 0xFFFFFFFF cannot wrap round to a
    // small number and pass.
    return EFI_INVALID_PARAMETER;
  }
  if ((Flags & PE_COFF_IMAGE) != 0) {
    return EFI_UNSUPPORTED; // images are measured by the platform's loader, not through here
  }
  // Tested after the arguments, so a bad event is reported as such even when there is no TPM.
  if (mDevice == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  const auto* EventBytes = reinterpret_cast<const uint8_t*>(Event);
  // HeaderSize counts from after the Size field. With a HeaderSize of 14 and a Size of 23 the
  // event data starts at 18 and is 5 bytes long; the check above keeps the subtraction from going
  // below zero.
  const size_t DataOffset = sizeof(UINT32) + Head.Header.HeaderSize;
  std::span<const uint8_t> EventData(EventBytes + DataOffset, Head.Size - DataOffset);
  // These are the bytes that get hashed. EventData is only recorded, and the two need not be
  // related.
  std::span<const uint8_t> Hashed(DataBytes, Length);
  // Copies of the packed header's fields, which may lie unaligned.
  const uint32_t PcrIndex = Head.Header.PCRIndex;
  const uint32_t EventType = Head.Header.EventType;
  Tpm2Client Tpm(*mDevice);
  std::optional<std::vector<TpmDigest>> Digests = Tpm.HashAndExtend(PcrIndex, Hashed);
  if (!Digests) {
    return EFI_DEVICE_ERROR;
  }
  // The TPM answers with a digest for every algorithm it has; the log carries the active banks'.
  std::vector<TpmDigest> Active;
  // The outer loop runs over the banks, so the digests take the order of mBanks, the same order as
  // in the log's first record.
  for (TPM_ALG_ID Bank : mBanks) {
    for (TpmDigest& Digest : *Digests) {
      if (Digest.Algorithm == Bank) {
        Active.push_back(std::move(Digest));
        break;
      }
    }
  }
  // An active bank without a digest fails the call, with nothing logged and no event added to
  // mSeen.
  if (Active.size() != mBanks.size()) {
    return EFI_DEVICE_ERROR;
  }
  // Active is copied here because the log record below still needs it.
  board::TpmEvent Seen{"TCG2",
                       PcrIndex,
                       EventType,
                       Active,
                       {EventData.begin(), EventData.end()},
                       false,
                       mEnvironment.Log != nullptr ? mEnvironment.Log->Origin() : TraceOrigin{}};
  EFI_STATUS Status = EFI_SUCCESS;
  // With EFI_TCG2_EXTEND_ONLY the log is left alone, Logged stays false and the call succeeds.
  if ((Flags & EFI_TCG2_EXTEND_ONLY) == 0) {
    Seen.Logged = mLog.Append(PcrEvent2Record(PcrIndex, EventType, Active, EventData));
    // Extended but not logged: the log area is full.
    Status = Seen.Logged ? EFI_SUCCESS : EFI_VOLUME_FULL;
  }
  // The event is kept even when the log was full, as the extend has already happened.
  mSeen.Events.push_back(std::move(Seen));
  return Status;
}

// Wraps Measure so that refused and failed calls are traced as well as successful ones. The PCR
// shows as 0 when the event was refused before its header could be read.
EFI_STATUS Tcg2Protocol::HashLogExtendEvent(UINT64 Flags, EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                            const EFI_TCG2_EVENT* Event) {
  uint32_t Pcr = 0;
  const EFI_STATUS Status = Measure(Flags, Data, Length, Event, &Pcr);
  mSeen.Calls.push_back({"TCG2", Pcr, Status,
                         mEnvironment.Log != nullptr ? mEnvironment.Log->Origin() : TraceOrigin{}});
  mEnvironment.Note("TCG2.HashLogExtendEvent",
                    Text("PCR %u, %llu bytes hashed", Pcr, static_cast<unsigned long long>(Length)),
                    Status);
  return Status;
}

EFI_STATUS EFIAPI Tcg2Protocol::GetCapabilityEntry(EFI_TCG2_PROTOCOL* This,
                                                   EFI_TCG2_BOOT_SERVICE_CAPABILITY* Capability) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcg2Protocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG2.GetCapability")) {
    return *Status;
  }
  if (Capability == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Size is an input here, the room the caller has. When it is too small, only the size needed is
  // written back.
  if (Capability->Size < sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY)) {
    Capability->Size = sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY);
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_TCG2_BOOT_SERVICE_CAPABILITY Filled = {};
  Filled.Size = sizeof(Filled);
  Filled.StructureVersion = {1, 1};
  Filled.ProtocolVersion = {1, 1};
  // This covers the banks the TPM could allocate; ActivePcrBanks below covers only the allocated
  // ones.
  Filled.HashAlgorithmBitmap = Self.BankBits(Self.mImplemented);
  Filled.SupportedEventLogs = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2;
  // A missing TPM is not an error in this call: it succeeds with this flag false and both bitmaps
  // empty.
  Filled.TPMPresentFlag = Self.mDevice != nullptr;
  Filled.MaxCommandSize = kMaxCommandSize;
  Filled.MaxResponseSize = kMaxResponseSize;
  Filled.ManufacturerID = Self.mManufacturer;
  Filled.NumberOfPCRBanks = static_cast<UINT32>(Self.mImplemented.size());
  Filled.ActivePcrBanks = Self.BankBits(Self.mBanks);
  *Capability = Filled;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Tcg2Protocol::GetEventLogEntry(EFI_TCG2_PROTOCOL* This,
                                                 EFI_TCG2_EVENT_LOG_FORMAT Format,
                                                 EFI_PHYSICAL_ADDRESS* Location,
                                                 EFI_PHYSICAL_ADDRESS* LastEntry,
                                                 BOOLEAN* Truncated) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcg2Protocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG2.GetEventLog")) {
    return *Status;
  }
  if (Format != EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 || Location == nullptr || LastEntry == nullptr ||
      Truncated == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Without a TPM the call succeeds with both addresses 0 and Truncated false.
  const bool Present = Self.mDevice != nullptr;
  *Location = Present ? Self.mLog.Start() : 0;
  *LastEntry = Present ? Self.mLog.LastEntry() : 0;
  *Truncated = Present && Self.mLog.Truncated();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Tcg2Protocol::HashLogExtendEventEntry(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                                        EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                                        EFI_TCG2_EVENT* Event) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcg2Protocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG2.HashLogExtendEvent")) {
    // This path does not reach HashLogExtendEvent, so the call is recorded here. The PCR is read
    // only if the event's fixed part is readable, and is 0 otherwise.
    Self.mSeen.Calls.push_back(
        {"TCG2",
         Event != nullptr && Self.Readable(Event, offsetof(EFI_TCG2_EVENT, Event))
             ? Event->Header.PCRIndex
             : 0,
         *Status,
         Self.mEnvironment.Log != nullptr ? Self.mEnvironment.Log->Origin() : TraceOrigin{}});
    return *Status;
  }
  return Self.HashLogExtendEvent(Flags, Data, Length, Event);
}

EFI_STATUS EFIAPI Tcg2Protocol::SubmitCommandEntry(EFI_TCG2_PROTOCOL* This, UINT32 InputSize,
                                                   UINT8* Input, UINT32 OutputSize, UINT8* Output) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcg2Protocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG2.SubmitCommand")) {
    return *Status;
  }
  // Sizes, buffers and a possibly null device are handed on as they came, with no check here.
  return PassCommandThrough(Self.mEnvironment, Self.mDevice, InputSize, Input, OutputSize, Output);
}

EFI_STATUS EFIAPI Tcg2Protocol::GetActivePcrBanksEntry(EFI_TCG2_PROTOCOL* This, UINT32* Banks) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcg2Protocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG2.GetActivePcrBanks")) {
    return *Status;
  }
  if (Banks == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Unlike GetCapability, this call treats a missing TPM as an error rather than answering with an
  // empty bitmap.
  if (Self.mDevice == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  *Banks = Self.BankBits(Self.mBanks);
  return EFI_SUCCESS;
}

// Changing the banks needs the physical-presence request and reset this platform does not have.
EFI_STATUS EFIAPI Tcg2Protocol::SetActivePcrBanksEntry(EFI_TCG2_PROTOCOL* This, UINT32) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto Status = From(This).mEnvironment.Enter("TCG2.SetActivePcrBanks")) {
    return *Status;
  }
  return EFI_UNSUPPORTED;
}

// No bank change is ever accepted, so there is no result to give; neither output is written.
EFI_STATUS EFIAPI Tcg2Protocol::GetResultOfSetActivePcrBanksEntry(EFI_TCG2_PROTOCOL* This, UINT32*,
                                                                  UINT32*) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto Status = From(This).mEnvironment.Enter("TCG2.GetResultOfSetActivePcrBanks")) {
    return *Status;
  }
  return EFI_UNSUPPORTED;
}

} // namespace emu
