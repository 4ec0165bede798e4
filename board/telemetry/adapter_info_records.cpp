// Information records: one per adapter and information type, labelled with the text of the
// first node of the adapter's device path; the first type carries the firmware inventory.
#include "board/telemetry/adapter_inventory.h"
#include "board/telemetry/adapter_lookup.h"
#include "common/base/memory.h"
#include "common/device_path_text/device_path_text.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

// Bytes of the information block that the record carries: the flag, the GUID and the data.
inline constexpr UINTN INFO_BLOCK_MIN_SIZE = sizeof(PTDT_INFO_RECORD);
inline constexpr UINTN INFO_BLOCK_HEALTH_FLAG_OFFSET = 3;
inline constexpr UINTN INFO_BLOCK_GUID_OFFSET = 4;
inline constexpr UINTN INVENTORY_REPLACED_BYTES = 32;

// Appends the record of one adapter's block to *Buffer; FALSE when memory ran out.
static BOOLEAN AppendInfoRecord(const BOUNDED_READER* Block, const TEXT_BUFFER* Text, VOID** Buffer,
                                UINT64* Size) {
  const UINT64 TextBytes = 2 * static_cast<UINT64>(Text->Count) + 2;
  const UINT64 Length = TextBytes + Block->Size;
  if (Length > 0xFFFF) {
    return TRUE; // its 16-bit Length could not describe it: left out
  }
  UINT8* Grown = static_cast<UINT8*>(PoolReallocate(*Size, *Size + Length, *Buffer));
  if (Grown == nullptr) {
    return FALSE;
  }
  *Buffer = Grown;
  UINT8* Record = Grown + *Size;
  PTDT_INFO_RECORD Header = {};
  Header.Type = PTDT_INFO_RECORD_TYPE;
  Header.Length = static_cast<UINT16>(Length);
  Header.Revision = PTDT_RECORD_REVISION;
  ReaderRead8(Block, INFO_BLOCK_HEALTH_FLAG_OFFSET, &Header.HealthFlag);
  ReaderReadBytes(Block, INFO_BLOCK_GUID_OFFSET, &Header.Guid, sizeof(Header.Guid));
  Header.DataOffset = static_cast<UINT32>(sizeof(PTDT_INFO_RECORD) + TextBytes);
  CopyMem(Record, &Header, sizeof(Header));
  CopyMem(Record + sizeof(Header), Text->Text, TextBytes);
  CopyMem(Record + Header.DataOffset, Block->Data + INFO_BLOCK_MIN_SIZE,
          Block->Size - INFO_BLOCK_MIN_SIZE);
  *Size += Length;
  return TRUE;
}

// The text of the first node of the adapter's device path; none when there is no path or text.
static EFI_STATUS FirstNodeText(EFI_HANDLE Handle, TEXT_BUFFER* Text) {
  VOID* Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface != nullptr) {
    NodeToText(Text, static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Interface), FALSE, FALSE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS CollectInfoRecordsOfType(const EFI_GUID* TypeGuid, VOID** Buffer, UINT64* Size) {
  *Buffer = nullptr;
  *Size = 0;
  UINTN HandleCount = 0;
  EFI_HANDLE* Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &EFI_ADAPTER_INFORMATION_PROTOCOL_GUID,
                                              nullptr, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Handles == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_ADAPTER_INFORMATION_PROTOCOL* Adapter = OpenAdapter(Handles[Index]);
    if (Adapter == nullptr) {
      Status = EFI_NOT_FOUND;
      break;
    }
    if (!AdapterSupports(Adapter, TypeGuid, &Status)) {
      continue;
    }
    VOID* Block = nullptr;
    UINTN BlockSize = 0;
    Status = Adapter->GetInformation(Adapter, TypeGuid, &Block, &BlockSize);
    if (EFI_ERROR(Status) || Block == nullptr) {
      continue;
    }
    if (BlockSize < INFO_BLOCK_MIN_SIZE) {
      PoolFree(Block);
      continue;
    }
    TEXT_BUFFER Text = {};
    Status = FirstNodeText(Handles[Index], &Text);
    BOOLEAN EndWalk = EFI_ERROR(Status) || Text.Text == nullptr;
    BOOLEAN Appended = TRUE;
    if (!EndWalk) {
      const BOUNDED_READER Reader = MakeReader(Block, BlockSize);
      Appended = AppendInfoRecord(&Reader, &Text, Buffer, Size);
    }
    if (Text.Text != nullptr) {
      PoolFree(Text.Text);
    }
    PoolFree(Block);
    if (!Appended) {
      PoolFree(Handles);
      return EFI_OUT_OF_RESOURCES;
    }
    if (EndWalk) {
      break;
    }
  }
  PoolFree(Handles);
  return *Size == 0 ? EFI_NOT_FOUND : Status;
}

// Offset of the last record of a run that this driver built, or Size when there is none.
static UINT64 LastRecordOffset(const UINT8* Records, UINT64 Size) {
  UINT64 Offset = 0;
  for (;;) {
    UINT16 Length;
    CopyMem(&Length, Records + Offset + offsetof(PTDT_INFO_RECORD, Length), sizeof(Length));
    if (Length == 0 || Offset + Length >= Size) {
      return Offset;
    }
    Offset += Length;
  }
}

// The run of first-type records with the final 32 bytes of the last record's adapter data
// replaced by the inventory (*Merged). EFI_UNSUPPORTED when that record's adapter data is
// shorter than 32 bytes or its Length would not hold the inventory.
static EFI_STATUS MergeInventory(const UINT8* Records, UINT64 Size, const VOID* Inventory,
                                 UINT64 InventorySize, UINT8** Merged, UINT64* MergedSize) {
  const UINT64 Last = LastRecordOffset(Records, Size);
  const UINT64 LastLength = Size - Last;
  UINT32 DataOffset;
  CopyMem(&DataOffset, Records + Last + offsetof(PTDT_INFO_RECORD, DataOffset), sizeof(DataOffset));
  if (LastLength < DataOffset + INVENTORY_REPLACED_BYTES ||
      LastLength - INVENTORY_REPLACED_BYTES + InventorySize > 0xFFFF) {
    return EFI_UNSUPPORTED;
  }
  *MergedSize = Size - INVENTORY_REPLACED_BYTES + InventorySize;
  *Merged = static_cast<UINT8*>(PoolAllocate(*MergedSize));
  if (*Merged == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(*Merged, Records, Size - INVENTORY_REPLACED_BYTES);
  CopyMem(*Merged + Size - INVENTORY_REPLACED_BYTES, Inventory, InventorySize);
  UINT16 Length = static_cast<UINT16>(LastLength - INVENTORY_REPLACED_BYTES + InventorySize);
  CopyMem(*Merged + Last + offsetof(PTDT_INFO_RECORD, Length), &Length, sizeof(Length));
  return EFI_SUCCESS;
}

// Writes a type's records (when there is a cursor) and counts them, if the body can hold them.
static VOID EmitRecords(const VOID* Records, UINT64 Length, BODY_CURSOR* Cursor, UINT32* Size) {
  if (static_cast<UINT64>(*Size) + Length > 0xFFFFFFFFULL) {
    return;
  }
  if (Cursor == nullptr || CursorWrite(Cursor, Records, Length)) {
    *Size += static_cast<UINT32>(Length);
  }
}

VOID CollectAdapterInfoRecords(BODY_CURSOR* Cursor, UINT32* Size) {
  *Size = 0;
  for (UINTN Type = 0; mTelemetryInfoTypes[Type] != nullptr; Type++) {
    VOID* Records = nullptr;
    UINT64 Collected = 0;
    EFI_STATUS Status = CollectInfoRecordsOfType(mTelemetryInfoTypes[Type], &Records, &Collected);
    if (!EFI_ERROR(Status) && Collected > INFO_BLOCK_MIN_SIZE) {
      const VOID* Out = Records;
      UINT64 OutSize = Collected;
      UINT8* Merged = nullptr;
      VOID* Inventory = nullptr;
      UINT64 InventorySize = 0;
      EFI_STATUS MergeStatus = EFI_UNSUPPORTED;
      if (Type == 0 && !EFI_ERROR(CollectFirmwareInventory(&Inventory, &InventorySize)) &&
          InventorySize != 0 && Collected > INVENTORY_REPLACED_BYTES) {
        UINT64 MergedSize = 0;
        MergeStatus = MergeInventory(static_cast<const UINT8*>(Records), Collected, Inventory,
                                     InventorySize, &Merged, &MergedSize);
        if (MergeStatus == EFI_SUCCESS) {
          Out = Merged;
          OutSize = MergedSize;
        }
      }
      if (MergeStatus != EFI_OUT_OF_RESOURCES) {
        EmitRecords(Out, OutSize, Cursor, Size);
      }
      if (Merged != nullptr) {
        PoolFree(Merged);
      }
      if (Inventory != nullptr) {
        PoolFree(Inventory);
      }
    }
    if (Records != nullptr) {
      PoolFree(Records);
    }
  }
}
