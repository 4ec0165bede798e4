// The adapters' telemetry entries and information records, and the firmware inventory merged
// into the record of the first information type.
#pragma once

#include "board/telemetry/telemetry_records.h"

// Entry records of every adapter's telemetry entry block. Without a cursor only *Size is
// computed. EFI_OUT_OF_RESOURCES when wrapping runs out of memory; other failures shorten it.
EFI_STATUS CollectAdapterEntries(BODY_CURSOR* Cursor, UINT32* Size);

// The information records of the four types in order, the first merged with the inventory.
VOID CollectAdapterInfoRecords(BODY_CURSOR* Cursor, UINT32* Size);

// The information records of one type from all adapters, back to back in a new pool buffer
// (*Buffer, which the caller frees whatever the result).
EFI_STATUS CollectInfoRecordsOfType(const EFI_GUID* TypeGuid, VOID** Buffer, UINT64* Size);

// One 32-byte entry per firmware-management instance that answers, in handle order, in a new
// pool buffer (*Buffer, which the caller frees whatever the result).
EFI_STATUS CollectFirmwareInventory(VOID** Buffer, UINT64* Size);

// A firmware inventory entry: the instance's "LastUpdateTime" and its first image type.
#pragma pack(push, 1)
struct FIRMWARE_INVENTORY_ENTRY {
  UINT8 LastUpdateTime[16];
  EFI_GUID ImageTypeId;
};
#pragma pack(pop)
static_assert(sizeof(FIRMWARE_INVENTORY_ENTRY) == 32);
