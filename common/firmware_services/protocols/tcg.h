// The TPM 1.2 protocol (EFI_TCG_PROTOCOL); the drivers call only HashLogExtendEvent, the
// emulated platform provides every member.
#pragma once

#include "common/firmware_services/layouts/tcg.h"

// Declares the calls that measure data into a TPM 1.2 and record the measurement in an event log.
// StatusCheck reports whether a TPM is present and where the log lies, while the other calls hash,
// log and send commands separately or, in HashLogExtendEvent, in one step.
struct TCG_VERSION {
  UINT8 Major;
  UINT8 Minor;
  UINT8 RevMajor;
  UINT8 RevMinor;
};

struct TCG_EFI_BOOT_SERVICE_CAPABILITY {
  UINT8 Size;
  TCG_VERSION StructureVersion;
  TCG_VERSION ProtocolSpecVersion;
  UINT8 HashAlgorithmBitmap; // bit 0: SHA-1
  BOOLEAN TPMPresentFlag;
  BOOLEAN TPMDeactivatedFlag;
};
static_assert(sizeof(TCG_EFI_BOOT_SERVICE_CAPABILITY) == 12);

// LogEvent flag: the event is logged but no PCR extended.
inline constexpr UINT32 TCG_EVENT_LOG_ONLY = 0x00000001;

struct EFI_TCG_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_TCG_STATUS_CHECK)(
    EFI_TCG_PROTOCOL* This, TCG_EFI_BOOT_SERVICE_CAPABILITY* ProtocolCapability,
    UINT32* TCGFeatureFlags, EFI_PHYSICAL_ADDRESS* EventLogLocation,
    EFI_PHYSICAL_ADDRESS* EventLogLastEntry);
typedef EFI_STATUS(EFIAPI* EFI_TCG_HASH_ALL)(EFI_TCG_PROTOCOL* This, UINT8* HashData,
                                             UINT64 HashDataLen, TCG_ALGORITHM_ID AlgorithmId,
                                             UINT64* HashedDataLen, UINT8** HashedDataResult);
typedef EFI_STATUS(EFIAPI* EFI_TCG_LOG_EVENT)(EFI_TCG_PROTOCOL* This, TCG_PCR_EVENT* TCGLogData,
                                              UINT32* EventNumber, UINT32 Flags);
// Both blocks are raw TPM commands and responses, whose multi-byte fields are big-endian.
typedef EFI_STATUS(EFIAPI* EFI_TCG_PASS_THROUGH_TO_TPM)(EFI_TCG_PROTOCOL* This,
                                                        UINT32 TpmInputParameterBlockSize,
                                                        UINT8* TpmInputParameterBlock,
                                                        UINT32 TpmOutputParameterBlockSize,
                                                        UINT8* TpmOutputParameterBlock);
// Hashes the data, extends the PCR named in TCGLogData with the digest and appends the event to
// the log. HashData is an address held in an integer, so a caller has to cast its pointer.
typedef EFI_STATUS(EFIAPI* EFI_TCG_HASH_LOG_EXTEND_EVENT)(
    EFI_TCG_PROTOCOL* This, EFI_PHYSICAL_ADDRESS HashData, UINT64 HashDataLen,
    TCG_ALGORITHM_ID AlgorithmId, TCG_PCR_EVENT* TCGLogData, UINT32* EventNumber,
    EFI_PHYSICAL_ADDRESS* EventLogLastEntry);

struct EFI_TCG_PROTOCOL {
  EFI_TCG_STATUS_CHECK StatusCheck;
  EFI_TCG_HASH_ALL HashAll;
  EFI_TCG_LOG_EVENT LogEvent;
  EFI_TCG_PASS_THROUGH_TO_TPM PassThroughToTpm;
  EFI_TCG_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
};
// Four pointers precede this slot. The TPM 2.0 protocol has its call of the same name at 16, so
// the two tables cannot stand in for each other.
static_assert(offsetof(EFI_TCG_PROTOCOL, HashLogExtendEvent) == 32);

inline constexpr EFI_GUID EFI_TCG_PROTOCOL_GUID = {
    0xF541796D, 0xA62E, 0x4954, {0xA7, 0x75, 0x95, 0x84, 0xF6, 0x1B, 0x9C, 0xDD}};
