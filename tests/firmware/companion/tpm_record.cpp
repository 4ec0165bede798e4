// Reads the crypto-agile event log through EFI_TCG2_PROTOCOL.GetEventLog and PCR 7 of every
// bank the log names through TPM2_PCR_Read, and writes them to \tpm\eventlog.bin and
// \tpm\pcr7.bin (per bank: u16 algorithm, u16 response size, the TPM's response).
#include "tests/firmware/companion/tpm_record.h"

#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/tcg.h"
#include "common/firmware_services/protocols/tcg2.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/companion/disk_file.h"

namespace {

// No entry of this log comes near this; a size beyond it is taken as a broken entry.
constexpr UINTN kEntryLimit = 0x10000;
constexpr UINTN kMaxBanks = 8;
constexpr UINTN kResponseLimit = 256;

// TPM2_PCR_Read of PCR 7 in one bank, big-endian as the TPM takes it: no sessions, 20 bytes,
// the command code, one selection of the bank (bytes 14 and 15, filled in) with a 3-byte
// bitmap whose first byte has bit 7 set.
constexpr UINT8 kPcrReadCommand[] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x01, 0x7E,
                                     0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x80, 0x00, 0x00};
constexpr UINTN kPcrReadBankOffset = 14;

struct LOG_BANKS {
  TCG_EfiSpecIdEventAlgorithmSize Bank[kMaxBanks];
  UINT32 Count;
};

// The banks the first event (the Spec ID event, in the TPM 1.2 form) names, and its size.
BOOLEAN ReadSpecIdEvent(const BOUNDED_READER* First, LOG_BANKS* Banks, UINTN* Size) {
  UINT32 EventSize = 0;
  BOUNDED_READER Event;
  if (!ReaderRead32(First, offsetof(TCG_PCR_EVENT, EventSize), &EventSize) ||
      !ReaderSlice(First, offsetof(TCG_PCR_EVENT, Event), EventSize, &Event) ||
      !ReaderRead32(&Event, offsetof(TCG_EfiSpecIDEventStruct, NumberOfAlgorithms),
                    &Banks->Count) ||
      Banks->Count == 0 || Banks->Count > kMaxBanks) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Banks->Count; Index++) {
    if (!ReaderReadBytes(&Event,
                         sizeof(TCG_EfiSpecIDEventStruct) +
                             Index * sizeof(TCG_EfiSpecIdEventAlgorithmSize),
                         &Banks->Bank[Index], sizeof(Banks->Bank[Index]))) {
      return FALSE;
    }
  }
  *Size = offsetof(TCG_PCR_EVENT, Event) + EventSize;
  return TRUE;
}

// Bytes of one crypto-agile entry (TCG_PCR_EVENT2), its digests sized by the log's banks.
BOOLEAN EntrySize(const BOUNDED_READER* Entry, const LOG_BANKS* Banks, UINTN* Size) {
  UINT32 Digests = 0;
  if (!ReaderRead32(Entry, offsetof(TCG_PCR_EVENT2_HEADER, DigestCount), &Digests) ||
      Digests > Banks->Count) {
    return FALSE;
  }
  UINTN Offset = sizeof(TCG_PCR_EVENT2_HEADER);
  for (UINT32 Digest = 0; Digest < Digests; Digest++) {
    UINT16 Algorithm = 0;
    if (!ReaderRead16(Entry, Offset, &Algorithm)) {
      return FALSE;
    }
    UINTN DigestSize = 0;
    for (UINT32 Index = 0; Index < Banks->Count; Index++) {
      DigestSize =
          Banks->Bank[Index].AlgorithmId == Algorithm ? Banks->Bank[Index].DigestSize : DigestSize;
    }
    if (DigestSize == 0) {
      return FALSE;
    }
    Offset += sizeof(Algorithm) + DigestSize;
  }
  UINT32 EventSize = 0;
  if (!ReaderRead32(Entry, Offset, &EventSize) || !ReaderHas(Entry, Offset + 4, EventSize)) {
    return FALSE;
  }
  *Size = Offset + 4 + EventSize;
  return TRUE;
}

VOID ReportStatus(const CHAR8* Name, EFI_STATUS Status) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), Name, &Detail);
}

// Writes the log from its start to the end of its last entry; the banks it names.
BOOLEAN RecordEventLog(EFI_HANDLE ImageHandle, EFI_TCG2_PROTOCOL* Tcg2, LOG_BANKS* Banks) {
  EFI_PHYSICAL_ADDRESS Location = 0;
  EFI_PHYSICAL_ADDRESS LastEntry = 0;
  BOOLEAN Truncated = FALSE;
  EFI_STATUS Status =
      Tcg2->GetEventLog(Tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, &Location, &LastEntry, &Truncated);
  ReportStatus("the crypto-agile event log is there", Status);
  ReportCheck(!Truncated, "the event log is not truncated", nullptr);
  if (EFI_ERROR(Status) || Location == 0 || LastEntry < Location) {
    return FALSE;
  }
  const auto* Log = reinterpret_cast<const UINT8*>(static_cast<UINTN>(Location));
  BOUNDED_READER First = MakeReader(Log, kEntryLimit);
  UINTN Size = 0;
  BOOLEAN Sound = ReadSpecIdEvent(&First, Banks, &Size);
  if (Sound && LastEntry != Location) {
    BOUNDED_READER Last = MakeReader(Log + (LastEntry - Location), kEntryLimit);
    UINTN LastSize = 0;
    Sound = EntrySize(&Last, Banks, &LastSize);
    Size = static_cast<UINTN>(LastEntry - Location) + LastSize;
  }
  ReportCheck(Sound, "the event log's first and last entries are well formed", nullptr);
  if (!Sound) {
    return FALSE;
  }
  ReportStatus("event log written to the disk",
               WriteDiskFile(ImageHandle, u"\\tpm\\eventlog.bin", Log, Size));
  return TRUE;
}

VOID RecordPcr7(EFI_HANDLE ImageHandle, EFI_TCG2_PROTOCOL* Tcg2, const LOG_BANKS* Banks) {
  static UINT8 Records[kMaxBanks * (4 + kResponseLimit)];
  UINTN Used = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Index = 0; Index < Banks->Count && !EFI_ERROR(Status); Index++) {
    UINT8 Command[sizeof(kPcrReadCommand)];
    CopyMem(Command, kPcrReadCommand, sizeof(Command));
    UINT16 Algorithm = Banks->Bank[Index].AlgorithmId;
    Command[kPcrReadBankOffset] = static_cast<UINT8>(Algorithm >> 8);
    Command[kPcrReadBankOffset + 1] = static_cast<UINT8>(Algorithm);
    UINT8* Response = Records + Used + 4;
    ZeroMem(Response, kResponseLimit);
    Status = Tcg2->SubmitCommand(Tcg2, sizeof(Command), Command, kResponseLimit, Response);
    // The response's own size, big-endian at offset 2, bounded by the buffer.
    UINTN Length = (UINTN{Response[2]} << 24) | (UINTN{Response[3]} << 16) |
                   (UINTN{Response[4]} << 8) | Response[5];
    Length = Length > kResponseLimit ? kResponseLimit : Length;
    CopyMem(Records + Used, &Algorithm, 2);
    Records[Used + 2] = static_cast<UINT8>(Length);
    Records[Used + 3] = static_cast<UINT8>(Length >> 8);
    Used += 4 + Length;
  }
  ReportStatus("PCR 7 read in every bank of the log", Status);
  if (!EFI_ERROR(Status)) {
    ReportStatus("PCR 7 values written to the disk",
                 WriteDiskFile(ImageHandle, u"\\tpm\\pcr7.bin", Records, Used));
  }
}

} // namespace

EFI_STATUS CompanionTpmRecord(EFI_HANDLE ImageHandle, const COMPANION_ARGUMENTS*) {
  VOID* Tcg = nullptr;
  PrintAscii(EFI_ERROR(gBS->LocateProtocol(&EFI_TCG_PROTOCOL_GUID, nullptr, &Tcg))
                 ? "tpm: the firmware has no EFI_TCG_PROTOCOL (TPM 1.2)"
                 : "tpm: the firmware has EFI_TCG_PROTOCOL (TPM 1.2)");
  EFI_TCG2_PROTOCOL* Tcg2 = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&EFI_TCG2_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID**>(&Tcg2));
  ReportStatus("the firmware has EFI_TCG2_PROTOCOL", Status);
  LOG_BANKS Banks = {};
  if (!EFI_ERROR(Status) && RecordEventLog(ImageHandle, Tcg2, &Banks)) {
    RecordPcr7(ImageHandle, Tcg2, &Banks);
  }
  return ReportSummary();
}
