// The TPM 2.0 protocol (EFI_TCG2_PROTOCOL); the drivers call only HashLogExtendEvent.
#pragma once

#include "common/firmware_services/layouts/tcg.h"

struct EFI_TCG2_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_TCG2_HASH_LOG_EXTEND_EVENT)(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                                           EFI_PHYSICAL_ADDRESS DataToHash,
                                                           UINT64 DataToHashLen,
                                                           EFI_TCG2_EVENT* EfiTcgEvent);

struct EFI_TCG2_PROTOCOL {
  VOID* GetCapability;
  VOID* GetEventLog;
  EFI_TCG2_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
  VOID* SubmitCommand;
  VOID* GetActivePcrBanks;
  VOID* SetActivePcrBanks;
  VOID* GetResultOfSetActivePcrBanks;
};
static_assert(offsetof(EFI_TCG2_PROTOCOL, HashLogExtendEvent) == 16);
static_assert(sizeof(EFI_TCG2_PROTOCOL) == 56);

inline constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID = {
    0x607F766C, 0x7455, 0x42BE, {0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F}};
