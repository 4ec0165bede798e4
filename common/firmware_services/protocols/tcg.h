// The TPM 1.2 protocol (EFI_TCG_PROTOCOL); the drivers call only HashLogExtendEvent.
#pragma once

#include "common/firmware_services/layouts/tcg.h"

struct EFI_TCG_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_TCG_HASH_LOG_EXTEND_EVENT)(
    EFI_TCG_PROTOCOL* This, EFI_PHYSICAL_ADDRESS HashData, UINT64 HashDataLen,
    TCG_ALGORITHM_ID AlgorithmId, TCG_PCR_EVENT* TCGLogData, UINT32* EventNumber,
    EFI_PHYSICAL_ADDRESS* EventLogLastEntry);

struct EFI_TCG_PROTOCOL {
  VOID* StatusCheck;
  VOID* HashAll;
  VOID* LogEvent;
  VOID* PassThroughToTpm;
  EFI_TCG_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
};
static_assert(offsetof(EFI_TCG_PROTOCOL, HashLogExtendEvent) == 32);

inline constexpr EFI_GUID EFI_TCG_PROTOCOL_GUID = {
    0xF541796D, 0xA62E, 0x4954, {0xA7, 0x75, 0x95, 0x84, 0xF6, 0x1B, 0x9C, 0xDD}};
