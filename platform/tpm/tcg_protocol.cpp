// The TPM 1.2 protocol's members, with the argument checks of the TCG EFI protocol.
#include "platform/tpm/tcg_protocol.h"
#include "platform/tpm/tpm_command.h"

#include <cstring>

#include "platform/machine/text.h"
#include "platform/tpm/tpm12_client.h"

namespace emu {
namespace {

// Serves a C function table by turning firmware calls into TPM 1.2 commands, log records and
// entries in a shared observation object. Each static entry rejects a null This, recovers the
// object with From and lets the environment's Enter refuse the call before anything else happens.
// Arguments are checked before a command is sent, and without a device the hashing, logging and
// pass-through calls end in EFI_DEVICE_ERROR. HashLogExtendEvent runs through Measure, which has
// the TPM hash and extend, writes the digest back and then logs; LogEvent starts from a digest the
// caller supplies.
constexpr uint32_t kPcrCount = kTpmPcrCount;
constexpr UINT8 kHashSha1Bit = 0x01;

} // namespace

TcgProtocol::TcgProtocol(ProtocolEnvironment Environment, TpmDevice* Device, size_t LogCapacity,
                         board::TpmObservation& Seen)
    : mEnvironment(std::move(Environment)), mDevice(Device), mSeen(Seen), mLog(LogCapacity) {
  // The initializers follow the member order of EFI_TCG_PROTOCOL; swapping two would route a call
  // to the wrong entry.
  mInterface.Protocol = {StatusCheckEntry, HashAllEntry, LogEventEntry, PassThroughEntry,
                         HashLogExtendEventEntry};
  // From casts This back to a Binding, which works only while Protocol is its first member. Self
  // keeps this object's address, so the object must stay where it was built.
  mInterface.Self = this;
}

bool TcgProtocol::Readable(const void* Pointer, uint64_t Size) const {
  return CallerBufferHolds(mEnvironment, Pointer, Size);
}

// Falls back to a default origin when the environment has no log, so events can be recorded
// without one.
TraceOrigin TcgProtocol::Origin() const {
  return mEnvironment.Log != nullptr ? mEnvironment.Log->Origin() : TraceOrigin{};
}

std::optional<std::span<const uint8_t>> TcgProtocol::EventData(const TCG_PCR_EVENT* Event) const {
  // The fixed header is checked on its own first, because EventSize lies inside it and the full
  // length is unknown until that field has been read.
  if (Event == nullptr || !Readable(Event, offsetof(TCG_PCR_EVENT, Event))) {
    return std::nullopt;
  }
  UINT32 Size = 0;
  std::memcpy(&Size, reinterpret_cast<const uint8_t*>(Event) + offsetof(TCG_PCR_EVENT, EventSize),
              sizeof(Size));
  // The sum is made in 64 bits, so an EventSize near 0xFFFFFFFF cannot wrap to a small length.
  // After the 32-byte header, an EventSize of 16 needs 48 bytes.
  if (!Readable(Event, offsetof(TCG_PCR_EVENT, Event) + static_cast<uint64_t>(Size))) {
    return std::nullopt;
  }
  // The span points into the caller's event and owns nothing, so it is valid only as long as that
  // buffer is.
  return std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(Event) + offsetof(TCG_PCR_EVENT, Event), Size);
}

EFI_STATUS TcgProtocol::Measure(EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                TCG_ALGORITHM_ID Algorithm, TCG_PCR_EVENT* Event,
                                UINT32* EventNumber, EFI_PHYSICAL_ADDRESS* LastEntry,
                                uint32_t* Pcr) {
  const auto* DataBytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Data));
  std::optional<std::span<const uint8_t>> Logged = EventData(Event);
  // A null Data is accepted when Length is 0, which measures the empty input.
  if (!Logged || (DataBytes == nullptr && Length != 0) || !Readable(DataBytes, Length)) {
    return EFI_INVALID_PARAMETER;
  }
  // Copies of the packed event's fields, which may lie unaligned.
  const uint32_t PcrIndex = Event->PCRIndex;
  const uint32_t EventType = Event->EventType;
  *Pcr = PcrIndex;
  // The index has already been handed back through Pcr, so a refused one such as 30 still shows in
  // the call record. Valid indexes are 0 to 23.
  if (PcrIndex >= kPcrCount) {
    return EFI_INVALID_PARAMETER;
  }
  if (Algorithm != TCG_ALG_SHA) {
    return EFI_UNSUPPORTED;
  }
  if (mDevice == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  Tpm12Client Tpm(*mDevice);
  // With an index given, the command that completes the hash also extends the PCR, so after
  // success the PCR has changed whatever happens to the log.
  std::optional<std::vector<uint8_t>> Digest =
      Tpm.Sha1({DataBytes, static_cast<size_t>(Length)}, PcrIndex);
  if (!Digest) {
    return EFI_DEVICE_ERROR;
  }
  // The protocol fills the caller's digest, then logs the event as it now stands.
  std::memcpy(Event->Digest.Digest, Digest->data(), SHA1_DIGEST_SIZE);
  board::TpmEvent Seen{
      "TCG", PcrIndex, EventType, {{TPM_ALG_SHA1, *Digest}}, {Logged->begin(), Logged->end()},
      false, Origin()};
  // A full log does not undo the extend: the event is still recorded, with Logged false, and
  // EventNumber and LastEntry are still filled in before EFI_OUT_OF_RESOURCES is returned.
  Seen.Logged = mLog.Append(PcrEventRecord(PcrIndex, EventType, *Digest, *Logged));
  mSeen.Events.push_back(std::move(Seen));
  if (EventNumber != nullptr) {
    *EventNumber = static_cast<UINT32>(mLog.Count());
  }
  if (LastEntry != nullptr) {
    *LastEntry = mLog.LastEntry();
  }
  // Seen has been moved into the list, so the flag is read from the stored event.
  return mSeen.Events.back().Logged ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI TcgProtocol::StatusCheckEntry(EFI_TCG_PROTOCOL* This,
                                                TCG_EFI_BOOT_SERVICE_CAPABILITY* Capability,
                                                UINT32* Features, EFI_PHYSICAL_ADDRESS* Location,
                                                EFI_PHYSICAL_ADDRESS* LastEntry) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TcgProtocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG.StatusCheck")) {
    return *Status;
  }
  // A missing TPM is no error here: the call succeeds, with the present flag false and both
  // addresses 0.
  const bool Present = Self.mDevice != nullptr;
  // Each of the four outputs is optional and is skipped when its pointer is null.
  if (Capability != nullptr) {
    TCG_EFI_BOOT_SERVICE_CAPABILITY Filled = {};
    Filled.Size = sizeof(Filled);
    Filled.StructureVersion = {1, 2, 0, 0};
    Filled.ProtocolSpecVersion = {1, 2, 0, 0};
    Filled.HashAlgorithmBitmap = kHashSha1Bit;
    Filled.TPMPresentFlag = Present;
    Filled.TPMDeactivatedFlag = FALSE;
    *Capability = Filled;
  }
  if (Features != nullptr) {
    *Features = 0;
  }
  if (Location != nullptr) {
    *Location = Present ? Self.mLog.Start() : 0;
  }
  if (LastEntry != nullptr) {
    *LastEntry = Present ? Self.mLog.LastEntry() : 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TcgProtocol::HashAllEntry(EFI_TCG_PROTOCOL* This, UINT8* Data, UINT64 Length,
                                            TCG_ALGORITHM_ID Algorithm, UINT64* HashedLength,
                                            UINT8** Result) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TcgProtocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG.HashAll")) {
    return *Status;
  }
  if ((Data == nullptr && Length != 0) || HashedLength == nullptr || Result == nullptr ||
      !Self.Readable(Data, Length)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Algorithm != TCG_ALG_SHA) {
    return EFI_UNSUPPORTED;
  }
  if (Self.mDevice == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // The caller gives the room for the digest: a null result buffer is not allocated for it.
  if (*Result == nullptr || *HashedLength < SHA1_DIGEST_SIZE) {
    *HashedLength = SHA1_DIGEST_SIZE;
    // HashedLength now holds 20, so the caller can come back with a buffer of that size.
    return EFI_BUFFER_TOO_SMALL;
  }
  Tpm12Client Tpm(*Self.mDevice);
  // Without a PCR index the TPM only hashes; no PCR changes and nothing is logged.
  std::optional<std::vector<uint8_t>> Digest =
      Tpm.Sha1({Data, static_cast<size_t>(Length)}, std::nullopt);
  if (!Digest) {
    return EFI_DEVICE_ERROR;
  }
  std::memcpy(*Result, Digest->data(), SHA1_DIGEST_SIZE);
  *HashedLength = SHA1_DIGEST_SIZE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TcgProtocol::LogEventEntry(EFI_TCG_PROTOCOL* This, TCG_PCR_EVENT* Event,
                                             UINT32* EventNumber, UINT32 Flags) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TcgProtocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG.LogEvent")) {
    return *Status;
  }
  std::optional<std::span<const uint8_t>> Data = Self.EventData(Event);
  // EventNumber is required here, while Measure treats it as optional.
  if (!Data || EventNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint32_t PcrIndex = Event->PCRIndex;
  const uint32_t EventType = Event->EventType;
  if (PcrIndex >= kPcrCount) {
    return EFI_INVALID_PARAMETER;
  }
  // A log-only call needs the device too, although it sends no command.
  if (Self.mDevice == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // Unless only logging, the digest the caller gives is extended as it stands.
  if ((Flags & TCG_EVENT_LOG_ONLY) == 0 &&
      !Tpm12Client(*Self.mDevice).Extend(PcrIndex, Event->Digest.Digest)) {
    return EFI_DEVICE_ERROR;
  }
  std::span<const uint8_t> Digest(Event->Digest.Digest, SHA1_DIGEST_SIZE);
  // The record is appended after the extend, so a failed extend leaves nothing in the log.
  if (!Self.mLog.Append(PcrEventRecord(PcrIndex, EventType, Digest, *Data))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Reached only once the record is in the log, hence the constant true for Logged.
  Self.mSeen.Events.push_back({"TCG",
                               PcrIndex,
                               EventType,
                               {{TPM_ALG_SHA1, {Digest.begin(), Digest.end()}}},
                               {Data->begin(), Data->end()},
                               true,
                               Self.Origin()});
  *EventNumber = static_cast<UINT32>(Self.mLog.Count());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TcgProtocol::PassThroughEntry(EFI_TCG_PROTOCOL* This, UINT32 InputSize,
                                                UINT8* Input, UINT32 OutputSize, UINT8* Output) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TcgProtocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("TCG.PassThroughToTpm")) {
    return *Status;
  }
  // The response goes back whole, header included, and no log record or event is made for the
  // command.
  return PassCommandThrough(Self.mEnvironment, Self.mDevice, InputSize, Input, OutputSize, Output);
}

EFI_STATUS EFIAPI TcgProtocol::HashLogExtendEventEntry(EFI_TCG_PROTOCOL* This,
                                                       EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                                       TCG_ALGORITHM_ID Algorithm,
                                                       TCG_PCR_EVENT* Event, UINT32* EventNumber,
                                                       EFI_PHYSICAL_ADDRESS* LastEntry) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TcgProtocol& Self = From(This);
  uint32_t Pcr = 0;
  // The refusal is kept instead of returned at once, so that refused calls also reach the Calls
  // list and the trace, with Pcr still 0.
  std::optional<EFI_STATUS> Refused = Self.mEnvironment.Enter("TCG.HashLogExtendEvent");
  const EFI_STATUS Status =
      Refused ? *Refused
              : Self.Measure(Data, Length, Algorithm, Event, EventNumber, LastEntry, &Pcr);
  Self.mSeen.Calls.push_back({"TCG", Pcr, Status, Self.Origin()});
  Self.mEnvironment.Note(
      "TCG.HashLogExtendEvent",
      Text("PCR %u, %llu bytes hashed", Pcr, static_cast<unsigned long long>(Length)), Status);
  return Status;
}

} // namespace emu
