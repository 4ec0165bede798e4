// CPER record header template, HwErrRec#### names, the free-index scan and stale-record cleanup.
#include "board/telemetry/hw_err_rec.h"
#include "board/telemetry/telemetry_records.h"
#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/layouts/cper.h"
#include "common/firmware_services/protocols/smbios.h"
#include "common/firmware_services/services.h"
#include "common/format/format.h"
#include "common/helpers/pool.h"
#include "common/helpers/variable.h"

// Supplies the parts from which hardware error records are built and kept: variable names, a free
// index, removal of stale records, and a filled header with one section descriptor. The cleanup
// and the free-index scan share one name format and one index range, so both see the same
// variables. The header builder takes its time stamp from the runtime clock and its IDs from a
// walk over the SMBIOS structures. That walk and its protocol lookup use boot services, so the
// header must be built before those end.
inline constexpr UINT8 SMBIOS_TYPE_SYSTEM_INFORMATION = 1;
inline constexpr UINTN SMBIOS_SYSTEM_UUID_OFFSET = 8;
// The record header is 128 bytes and SectionType lies 16 bytes into the descriptor that follows
// it, so the GUID is read at offset 144.
inline constexpr UINTN SECTION_TYPE_OFFSET =
    sizeof(EFI_COMMON_ERROR_RECORD_HEADER) + offsetof(EFI_ERROR_SECTION_DESCRIPTOR, SectionType);
// One more than the largest UINT16, so loop counters are UINT32; a 16-bit counter would wrap to 0
// and never reach the limit.
inline constexpr UINT32 HW_ERR_REC_INDEX_COUNT = 0x10000;

// Four hex digits padded with zeros: index 0x1A gives HwErrRec001A, 12 characters plus the
// terminator, 26 of the 32 bytes.
VOID HwErrRecName(CHAR16* Name, UINT16 Index) {
  FormatUcs2FromAscii(Name, HW_ERR_REC_NAME_SIZE, "%s%04X", u"HwErrRec", static_cast<UINTN>(Index));
}

EFI_STATUS DeleteStaleHwErrRecords() {
  CHAR16 Name[HW_ERR_REC_NAME_SIZE / 2];
  for (UINT32 Index = 0; Index < HW_ERR_REC_INDEX_COUNT; Index++) {
    HwErrRecName(Name, static_cast<UINT16>(Index));
    VOID* Data = nullptr;
    UINTN Size = 0;
    EFI_STATUS Status = ReadWholeVariableSized(Name, &EFI_HARDWARE_ERROR_VARIABLE, &Data, &Size);
    // The first missing name ends the scan successfully. Deletions made below don't cut it short,
    // because the loop has already read that index and moves on to the next.
    if (Status == EFI_NOT_FOUND) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(Status) || Data == nullptr) {
      return Status;
    }
    const BOUNDED_READER Record = MakeReader(Data, Size);
    EFI_GUID SectionType;
    BOOLEAN Stale = FALSE;
    // A record shorter than 160 bytes can't hold the section type; the read fails and the record
    // is kept.
    if (ReaderReadBytes(&Record, SECTION_TYPE_OFFSET, &SectionType, sizeof(SectionType))) {
      for (UINTN Type = 0; mTelemetryInfoTypes[Type] != nullptr; Type++) {
        Stale = Stale || CompareGuid(&SectionType, mTelemetryInfoTypes[Type]);
      }
    }
    PoolFree(Data);
    if (Stale) {
      // Setting a variable with size 0 and no data deletes it.
      Status =
          gRT->SetVariable(Name, &EFI_HARDWARE_ERROR_VARIABLE, HW_ERR_REC_ATTRIBUTES, 0, nullptr);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FindFreeHwErrRecIndex(UINT16* Index) {
  if (gRT == nullptr || gRT->GetVariable == nullptr) {
    return EFI_NOT_READY;
  }
  CHAR16 Name[HW_ERR_REC_NAME_SIZE / 2];
  for (UINT32 Candidate = 0; Candidate < HW_ERR_REC_INDEX_COUNT; Candidate++) {
    HwErrRecName(Name, static_cast<UINT16>(Candidate));
    UINTN Size = 0;
    // With a size of 0 and no buffer, an existing record answers EFI_BUFFER_TOO_SMALL, so the
    // probe needs no allocation. Only EFI_NOT_FOUND marks an index as free; any other status
    // counts as taken.
    if (gRT->GetVariable(Name, &EFI_HARDWARE_ERROR_VARIABLE, nullptr, &Size, nullptr) ==
        EFI_NOT_FOUND) {
      *Index = static_cast<UINT16>(Candidate);
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES; // all 65536 names are taken
}

// The time stamp's plain-number fields; the century byte counts from 1 (21 for 2000-2099).
static EFI_ERROR_TIME_STAMP TimeStamp(const EFI_TIME* Time) {
  EFI_ERROR_TIME_STAMP Stamp = {};
  Stamp.Seconds = Time->Second;
  Stamp.Minutes = Time->Minute;
  Stamp.Hours = Time->Hour;
  Stamp.Day = Time->Day;
  Stamp.Month = Time->Month;
  Stamp.Year = static_cast<UINT8>(Time->Year % 100);
  // For 1999 this is 10 * 1 + 9 + 1 = 20, with 99 in Year. An all-zero time gives 1.
  Stamp.Century = static_cast<UINT8>(10 * ((Time->Year / 1000) % 10) + (Time->Year / 100) % 10 + 1);
  return Stamp;
}

// The UUID of the first SMBIOS system-information structure; zero when it is too short to hold
// one.
static EFI_STATUS SystemUuid(EFI_GUID* Uuid) {
  ZeroMem(Uuid, sizeof(*Uuid));
  VOID* Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&EFI_SMBIOS_PROTOCOL_GUID, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto* Smbios = static_cast<EFI_SMBIOS_PROTOCOL*>(Interface);
  // This reserved value asks GetNext for the first structure; each call then updates Handle, which
  // continues the walk.
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  // Handles are 16 bits, so a walk that has not ended after that many steps never will.
  for (UINT32 Step = 0; Step < 0x10000; Step++) {
    EFI_SMBIOS_TABLE_HEADER* Record = nullptr;
    Status = Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr);
    // Running out of structures also arrives here as an error, so a table without type 1 makes
    // BuildCperHeader fail.
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Record == nullptr) {
      return EFI_NOT_FOUND;
    }
    BOUNDED_READER Header = MakeReader(Record, sizeof(EFI_SMBIOS_TABLE_HEADER));
    UINT8 Type = 0;
    UINT8 Length = 0;
    ReaderRead8(&Header, offsetof(EFI_SMBIOS_TABLE_HEADER, Type), &Type);
    ReaderRead8(&Header, offsetof(EFI_SMBIOS_TABLE_HEADER, Length), &Length);
    if (Type == SMBIOS_TYPE_SYSTEM_INFORMATION) {
      // The structure's own Length bounds the read: the UUID takes bytes 8 to 23, so a Length
      // below 24 leaves the zeros set at the start.
      const BOUNDED_READER Formatted = MakeReader(Record, Length);
      ReaderReadBytes(&Formatted, SMBIOS_SYSTEM_UUID_OFFSET, Uuid, sizeof(*Uuid));
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS BuildCperHeader(UINT8* Buffer) {
  ZeroMem(Buffer, CPER_TEMPLATE_SIZE);
  EFI_COMMON_ERROR_RECORD_HEADER Header = {};
  Header.SignatureStart = EFI_ERROR_RECORD_SIGNATURE_START;
  Header.Revision = EFI_ERROR_RECORD_REVISION;
  Header.SignatureEnd = EFI_ERROR_RECORD_SIGNATURE_END;
  Header.SectionCount = 1;
  Header.ErrorSeverity = EFI_GENERIC_ERROR_INFO;
  Header.ValidationBits = EFI_ERROR_RECORD_HEADER_PLATFORM_ID_VALID;

  EFI_TIME Time = {};
  if (EFI_ERROR(gRT->GetTime(&Time, nullptr))) {
    ZeroMem(&Time, sizeof(Time)); // a failing clock may leave half a time behind
  }
  Header.TimeStamp = TimeStamp(&Time);

  EFI_GUID Uuid;
  // Unlike a failing clock, a failed UUID lookup aborts the build, and Buffer is then left all
  // zero.
  EFI_STATUS Status = SystemUuid(&Uuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Header.PlatformID = Uuid;
  Header.CreatorID = Uuid;
  Header.NotificationType = EFI_EVENT_NOTIFICATION_TYPE_BOOT_GUID;

  EFI_ERROR_SECTION_DESCRIPTOR Section = {};
  // The section data starts right behind the template, 128 bytes of header plus 72 of descriptor.
  Section.SectionOffset = CPER_TEMPLATE_SIZE;
  Section.Revision = EFI_ERROR_SECTION_REVISION;
  Section.SectionFlags = EFI_ERROR_SECTION_FLAGS_PRIMARY;
  Section.Severity = EFI_GENERIC_ERROR_INFO;
  CopyMem(Buffer, &Header, sizeof(Header));
  CopyMem(Buffer + sizeof(Header), &Section, sizeof(Section));
  return EFI_SUCCESS;
}
