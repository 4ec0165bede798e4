// Entry records from the telemetry entry blocks that adapters offer.
#include "board/telemetry/adapter_inventory.h"
#include "board/telemetry/adapter_lookup.h"
#include "board/telemetry/telemetry_entries.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

// Block layout: 2 bytes not read, the 16-bit entry count, then the entries.
inline constexpr UINTN ENTRY_BLOCK_COUNT_OFFSET = 2;
inline constexpr UINTN ENTRY_BLOCK_HEADER_SIZE = 4;

// Wraps the complete entries of one block and writes them; FALSE only when memory ran out.
static BOOLEAN AddEntryBlock(const BOUNDED_READER* Block, BODY_CURSOR* Cursor, UINT32* Size) {
  UINT16 Count = 0;
  ReaderRead16(Block, ENTRY_BLOCK_COUNT_OFFSET, &Count);
  BOUNDED_READER Entries;
  ReaderSlice(Block, ENTRY_BLOCK_HEADER_SIZE, Block->Size - ENTRY_BLOCK_HEADER_SIZE, &Entries);
  // Both passes take only the entries that end inside the block, so their sizes agree.
  UINT16 Complete = 0;
  UINTN Bytes = 0;
  MeasureTelemetryEntries(&Entries, Count, &Complete, &Bytes);
  UINT64 RecordBytes = Bytes;
  VOID* Wrapped = nullptr;
  EFI_STATUS Status = WrapTelemetryEntries(Cursor != nullptr ? Entries.Data : nullptr, &Wrapped,
                                           &RecordBytes, Complete);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return FALSE;
  }
  if (!EFI_ERROR(Status) && static_cast<UINT64>(*Size) + RecordBytes <= 0xFFFFFFFFULL &&
      (Cursor == nullptr || CursorWrite(Cursor, Wrapped, RecordBytes))) {
    *Size += static_cast<UINT32>(RecordBytes);
  }
  if (Wrapped != nullptr) {
    PoolFree(Wrapped);
  }
  return TRUE;
}

EFI_STATUS CollectAdapterEntries(BODY_CURSOR* Cursor, UINT32* Size) {
  *Size = 0;
  UINTN HandleCount = 0;
  EFI_HANDLE* Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &EFI_ADAPTER_INFORMATION_PROTOCOL_GUID,
                                              nullptr, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EFI_SUCCESS;
  for (UINTN Index = 0; Handles != nullptr && Index < HandleCount; Index++) {
    EFI_ADAPTER_INFORMATION_PROTOCOL* Adapter = OpenAdapter(Handles[Index]);
    if (Adapter == nullptr || !AdapterSupports(Adapter, &gTelemetryEntryInfoGuid, nullptr)) {
      continue;
    }
    VOID* Block = nullptr;
    UINTN BlockSize = 0;
    if (EFI_ERROR(Adapter->GetInformation(Adapter, &gTelemetryEntryInfoGuid, &Block, &BlockSize)) ||
        Block == nullptr) {
      continue;
    }
    if (BlockSize > ENTRY_BLOCK_HEADER_SIZE) {
      const BOUNDED_READER Reader = MakeReader(Block, BlockSize);
      if (!AddEntryBlock(&Reader, Cursor, Size)) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
    PoolFree(Block);
    if (Status == EFI_OUT_OF_RESOURCES) {
      break;
    }
  }
  if (Handles != nullptr) {
    PoolFree(Handles);
  }
  return Status;
}
