// Telemetry table at ready to boot: the two passes over the sources, and the publication.
#include "board/telemetry/ptdt.h"

#include "board/telemetry/acpi_tables.h"
#include "board/telemetry/adapter_inventory.h"
#include "board/telemetry/hw_err_rec.h"
#include "board/telemetry/telemetry_entries.h"
#include "common/base/memory.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

BOOLEAN mPtdtInstalled = FALSE;
UINTN mPtdtTableKey = 0;

EFI_STATUS PublishPtdt(const VOID* Body, UINT32 BodySize) {
  if (mPtdtInstalled) {
    if (mAcpiTable == nullptr) {
      return EFI_NOT_READY; // the protocol that holds the old table is gone
    }
    EFI_STATUS Status = mAcpiTable->UninstallAcpiTable(mAcpiTable, mPtdtTableKey);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    mPtdtInstalled = FALSE;
  }
  EFI_ACPI_DESCRIPTION_HEADER* Root = GetAcpiRootTable();
  if (Root == nullptr || mAcpiTable == nullptr || AcpiTableLength(Root) == 0) {
    return EFI_NOT_FOUND; // no OEM fields to copy, or nowhere to install
  }
  const UINT64 Length = static_cast<UINT64>(BodySize) + sizeof(EFI_ACPI_DESCRIPTION_HEADER);
  if (Length > 0xFFFFFFFFULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8* Table = static_cast<UINT8*>(PoolAllocateZeroed(Length));
  if (Table == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_ACPI_DESCRIPTION_HEADER Header = {};
  Header.Signature = PTDT_SIGNATURE;
  Header.Length = static_cast<UINT32>(Length);
  Header.Revision = 0;
  CopyMem(Header.OemId,
          reinterpret_cast<const UINT8*>(Root) + offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemId),
          sizeof(Header.OemId));
  CopyMem(&Header.OemTableId,
          reinterpret_cast<const UINT8*>(Root) + offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemTableId),
          sizeof(Header.OemTableId));
  Header.OemRevision = PTDT_OEM_REVISION;
  Header.CreatorId = PTDT_CREATOR_ID;
  Header.CreatorRevision = PTDT_CREATOR_REVISION;
  CopyMem(Table, &Header, sizeof(Header));
  if (BodySize != 0) {
    CopyMem(Table + sizeof(Header), Body, BodySize);
  }
  AcpiTableChecksum(Table, Length);
  EFI_STATUS Status = mAcpiTable->InstallAcpiTable(mAcpiTable, Table, Length, &mPtdtTableKey);
  if (!EFI_ERROR(Status)) {
    mPtdtInstalled = TRUE;
  }
  PoolFree(Table);
  return Status;
}

VOID EFIAPI PtdtReadyToBoot(EFI_EVENT Event, VOID*) {
  if (Event != nullptr) {
    gBS->CloseEvent(Event);
  }
  // Sizing pass.
  UINT32 HobBytes = 0;
  UINT32 AdapterBytes = 0;
  CollectHobEntries(nullptr, &HobBytes);
  if (CollectAdapterEntries(nullptr, &AdapterBytes) == EFI_OUT_OF_RESOURCES) {
    return;
  }
  UINT64 Entries = static_cast<UINT64>(HobBytes) + AdapterBytes;
  if (Entries > 0xFFFFFFFFULL) {
    Entries = 0;
  }
  UINT32 InfoBytes = 0;
  CollectAdapterInfoRecords(nullptr, &InfoBytes);
  UINT64 Total = Entries + InfoBytes;
  if (Total > 0xFFFFFFFFULL - sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    Total = Entries; // the information records do not fit beside the entries
    InfoBytes = 0;
  }
  UINT8* Body = static_cast<UINT8*>(PoolAllocateZeroed(Total));
  if (Body == nullptr) {
    return;
  }
  // Fill pass: never past the size the sizing pass established.
  BODY_CURSOR Cursor = {Body, static_cast<UINTN>(Total)};
  if (Entries != 0) {
    BODY_CURSOR EntryCursor = {Body, static_cast<UINTN>(Entries)};
    UINT32 Written = 0;
    CollectHobEntries(&EntryCursor, &Written);
    if (CollectAdapterEntries(&EntryCursor, &Written) == EFI_OUT_OF_RESOURCES) {
      PoolFree(Body);
      return;
    }
    Cursor.Room -= EntryCursor.Position - Cursor.Position;
    Cursor.Position = EntryCursor.Position;
  }
  if (InfoBytes != 0) {
    UINT32 Written = 0;
    CollectAdapterInfoRecords(&Cursor, &Written);
  }
  // A source that shrank between the passes leaves no gap: only the bytes written go out.
  PublishPtdt(Body, static_cast<UINT32>(Cursor.Position - Body));

  DeleteStaleHwErrRecords();
  // Without a root table the pass still runs (and finds no table), so that exit boot services
  // never takes the first pass's place.
  WriteHwErrRecords(FindAcpiTable(GetAcpiRootTable(), PTDT_SIGNATURE));
  PoolFree(Body);
}
