// Two adapters that publish EFI_ADAPTER_INFORMATION_PROTOCOL on handles of their own, each with a
// device path: the sources of the telemetry table's adapter entries and information records.
#pragma once

#include "common/firmware_services/efi_types.h"

struct ADAPTER_BLOCK {
  const EFI_GUID* Type;
  const UINT8* Bytes;
  UINTN Size;
};

struct ADAPTER_FIXTURE {
  const UINT8* DevicePath;
  const ADAPTER_BLOCK* Blocks; // one per supported type, in the order GetSupportedTypes gives
  UINTN BlockCount;
};

inline constexpr UINTN TELEMETRY_ADAPTER_COUNT = 2;
extern const ADAPTER_FIXTURE gTelemetryAdapters[TELEMETRY_ADAPTER_COUNT];

// The blocks the expectations are built from.
extern const UINT8 gAdapterEntryBlock[104];       // first adapter: two telemetry entries
extern const UINT8 gAdapterType0Block[68];        // first adapter, first information type, flag 1
extern const UINT8 gAdapterType1Block[36];        // first adapter, second type, flag 0
extern const UINT8 gAdapterType1FlaggedBlock[32]; // second adapter, second type, flag 1
extern const UINT8 gAdapterType3Block[30];        // second adapter, fourth type, flag 0

// Installs both adapters; they stay installed for the rest of the boot.
EFI_STATUS InstallTelemetryAdapterInstances();
