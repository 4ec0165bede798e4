// Hardware error record store: the walk over the installed telemetry table in its two passes.
#include "board/telemetry/hw_err_rec.h"

#include "board/telemetry/acpi_tables.h"
#include "board/telemetry/telemetry_records.h"
#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/layouts/cper.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

static_assert(sizeof(EFI_COMMON_ERROR_RECORD_HEADER) + sizeof(EFI_ERROR_SECTION_DESCRIPTOR) ==
              CPER_TEMPLATE_SIZE);

BOOLEAN mHwErrFirstPass = TRUE;
VOID* mReservedHwErrRecord = nullptr;

// What the later pass needs from ready to boot, so that it calls no boot service: the size the
// reservation was made for, and the variable store's answer.
static UINT32 mReservedDataOffset = 0;
static EFI_STATUS mReservedQueryStatus = EFI_NOT_READY;
static UINT64 mReservedMaximumVariableSize = 0;

// Fills a record whose first 200 bytes already hold the template: the section header, the
// device text and the fields that depend on the record and its index.
static VOID FillHwErrRecord(UINT8* Buffer, const INFO_RECORD_VIEW* View, UINT16 Index) {
  UINT16 Length = 0;
  UINT8 Revision = 0;
  ReaderRead16(&View->Bytes, offsetof(PTDT_INFO_RECORD, Length), &Length);
  ReaderRead8(&View->Bytes, offsetof(PTDT_INFO_RECORD, Revision), &Revision);
  const UINT32 RecordLength = CPER_TEMPLATE_SIZE + View->DataOffset;
  const UINT64 RecordId = Index;
  CopyMem(Buffer + offsetof(EFI_COMMON_ERROR_RECORD_HEADER, RecordLength), &RecordLength, 4);
  CopyMem(Buffer + offsetof(EFI_COMMON_ERROR_RECORD_HEADER, RecordID), &RecordId, 8);
  UINT8* Section = Buffer + sizeof(EFI_COMMON_ERROR_RECORD_HEADER);
  CopyMem(Section + offsetof(EFI_ERROR_SECTION_DESCRIPTOR, SectionLength), &View->DataOffset, 4);
  CopyMem(Section + offsetof(EFI_ERROR_SECTION_DESCRIPTOR, SectionType), &View->Guid, 16);
  // The section header: the record's Length, Revision, flag, GUID and DataOffset.
  UINT8* Out = Buffer + CPER_TEMPLATE_SIZE;
  ZeroMem(Out, sizeof(PTDT_INFO_RECORD));
  CopyMem(Out, &Length, 2);
  Out[2] = Revision;
  Out[offsetof(PTDT_INFO_RECORD, HealthFlag)] = View->HealthFlag;
  CopyMem(Out + offsetof(PTDT_INFO_RECORD, Guid), &View->Guid, 16);
  CopyMem(Out + offsetof(PTDT_INFO_RECORD, DataOffset), &View->DataOffset, 4);
  if (View->DataOffset > sizeof(PTDT_INFO_RECORD)) {
    ReaderReadBytes(&View->Bytes, sizeof(PTDT_INFO_RECORD), Out + sizeof(PTDT_INFO_RECORD),
                    View->DataOffset - sizeof(PTDT_INFO_RECORD));
  }
}

// Names the record by the lowest free index and stores it.
static EFI_STATUS StoreHwErrRecord(UINT8* Buffer, const INFO_RECORD_VIEW* View) {
  UINT16 Index = 0;
  EFI_STATUS Status = FindFreeHwErrRecIndex(&Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillHwErrRecord(Buffer, View, Index);
  CHAR16 Name[HW_ERR_REC_NAME_SIZE / 2];
  HwErrRecName(Name, Index);
  return gRT->SetVariable(Name, &EFI_HARDWARE_ERROR_VARIABLE, HW_ERR_REC_ATTRIBUTES,
                          CPER_TEMPLATE_SIZE + View->DataOffset, Buffer);
}

// The variable store's maximum variable size for hardware error records.
static EFI_STATUS QueryMaximumVariableSize(UINT64* Maximum) {
  UINT64 Storage = 0;
  UINT64 Remaining = 0;
  *Maximum = 0;
  return gRT->QueryVariableInfo(HW_ERR_REC_ATTRIBUTES, &Storage, &Remaining, Maximum);
}

// Prepares the first-type record: a buffer holding the template, sized by its DataOffset.
static EFI_STATUS Reserve(const UINT8* Template, const INFO_RECORD_VIEW* View) {
  if (mReservedHwErrRecord != nullptr) {
    return EFI_SUCCESS; // one reservation, for the first such record
  }
  UINT8* Buffer =
      static_cast<UINT8*>(PoolAllocateZeroed(CPER_TEMPLATE_SIZE + UINTN{View->DataOffset}));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Buffer, Template, CPER_TEMPLATE_SIZE);
  mReservedHwErrRecord = Buffer;
  mReservedDataOffset = View->DataOffset;
  mReservedQueryStatus = QueryMaximumVariableSize(&mReservedMaximumVariableSize);
  return EFI_SUCCESS;
}

static EFI_STATUS FirstPassRecord(const UINT8* Template, const INFO_RECORD_VIEW* View) {
  if (CompareGuid(&View->Guid, &gTelemetryInfoType0Guid)) {
    return Reserve(Template, View);
  }
  if (View->HealthFlag != 0) {
    return EFI_SUCCESS;
  }
  UINT64 Maximum = 0;
  EFI_STATUS Status = QueryMaximumVariableSize(&Maximum);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (CPER_TEMPLATE_SIZE + UINT64{View->DataOffset} > Maximum) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8* Buffer =
      static_cast<UINT8*>(PoolAllocateZeroed(CPER_TEMPLATE_SIZE + UINTN{View->DataOffset}));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Buffer, Template, CPER_TEMPLATE_SIZE);
  Status = StoreHwErrRecord(Buffer, View);
  PoolFree(Buffer);
  return Status;
}

// At exit boot services: the prepared record, written in place. The reservation is boot-services
// memory that the operating system reclaims; it is not freed here, where a change of the memory
// map would make the loader's map key stale.
static EFI_STATUS LaterPassRecord(const INFO_RECORD_VIEW* View) {
  if (!CompareGuid(&View->Guid, &gTelemetryInfoType0Guid) || View->HealthFlag != 0) {
    return EFI_SUCCESS;
  }
  if (mReservedQueryStatus != EFI_SUCCESS) {
    return mReservedQueryStatus;
  }
  if (CPER_TEMPLATE_SIZE + UINT64{View->DataOffset} > mReservedMaximumVariableSize) {
    return EFI_INVALID_PARAMETER;
  }
  if (mReservedHwErrRecord == nullptr || View->DataOffset != mReservedDataOffset) {
    return EFI_OUT_OF_RESOURCES; // no buffer of the right size
  }
  EFI_STATUS Status = StoreHwErrRecord(static_cast<UINT8*>(mReservedHwErrRecord), View);
  mReservedHwErrRecord = nullptr;
  return Status;
}

static EFI_STATUS WalkPtdt(const EFI_ACPI_DESCRIPTION_HEADER* Ptdt, BOOLEAN FirstPass) {
  if (Ptdt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Template[CPER_TEMPLATE_SIZE];
  if (FirstPass) {
    EFI_STATUS Status = BuildCperHeader(Template);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  const UINT32 Length = AcpiTableLength(Ptdt);
  if (Length == 0 || Length - sizeof(EFI_ACPI_DESCRIPTION_HEADER) < PTDT_RECORD_MIN_LENGTH) {
    return EFI_INVALID_PARAMETER;
  }
  RECORD_WALK Walk;
  RecordWalkStart(&Walk, Ptdt, Length);
  UINT16 Type = 0;
  BOUNDED_READER Record;
  while (RecordWalkNext(&Walk, &Type, &Record)) {
    INFO_RECORD_VIEW View;
    // A record whose device text would reach past its end, or whose DataOffset lies inside its
    // own header (the section could not hold that header), is passed over.
    if (Type != PTDT_INFO_RECORD_TYPE || !ViewInfoRecord(&Record, &View) ||
        View.DataOffset > Record.Size || View.DataOffset < sizeof(PTDT_INFO_RECORD)) {
      continue;
    }
    EFI_STATUS Status = FirstPass ? FirstPassRecord(Template, &View) : LaterPassRecord(&View);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteHwErrRecords(const EFI_ACPI_DESCRIPTION_HEADER* Ptdt) {
  EFI_STATUS Status = WalkPtdt(Ptdt, mHwErrFirstPass);
  mHwErrFirstPass = FALSE;
  return Status;
}

VOID EFIAPI HwErrRecAddressChange(EFI_EVENT, VOID*) {
  mReservedHwErrRecord = nullptr;
}
