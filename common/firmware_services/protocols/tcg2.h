// The TPM 2.0 protocol (EFI_TCG2_PROTOCOL); the drivers call only HashLogExtendEvent, the
// emulated platform provides every member.
#pragma once

#include "common/firmware_services/layouts/tcg.h"

// Declares the calls that measure data into a TPM 2.0, whose PCRs exist in several banks, one for
// each hash algorithm. GetCapability tells which algorithms, log formats and banks there are, in
// the bitmaps defined here; HashLogExtendEvent then measures into the active banks and logs the
// event. The remaining calls read the log, send raw commands and change the set of active banks.
typedef UINT32 EFI_TCG2_EVENT_LOG_BITMAP;
typedef UINT32 EFI_TCG2_EVENT_LOG_FORMAT;
typedef UINT32 EFI_TCG2_EVENT_ALGORITHM_BITMAP;

inline constexpr EFI_TCG2_EVENT_LOG_FORMAT EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 0x00000001;
// This format can hold a digest for each active bank in one event, while the 1.2 format has room
// for a SHA-1 digest only.
inline constexpr EFI_TCG2_EVENT_LOG_FORMAT EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 0x00000002;

// One bit for each algorithm, so sets are ORed: SHA-1 with SHA-256 is 0x3.
inline constexpr EFI_TCG2_EVENT_ALGORITHM_BITMAP EFI_TCG2_BOOT_HASH_ALG_SHA1 = 0x00000001;
inline constexpr EFI_TCG2_EVENT_ALGORITHM_BITMAP EFI_TCG2_BOOT_HASH_ALG_SHA256 = 0x00000002;
inline constexpr EFI_TCG2_EVENT_ALGORITHM_BITMAP EFI_TCG2_BOOT_HASH_ALG_SHA384 = 0x00000004;
inline constexpr EFI_TCG2_EVENT_ALGORITHM_BITMAP EFI_TCG2_BOOT_HASH_ALG_SHA512 = 0x00000008;
inline constexpr EFI_TCG2_EVENT_ALGORITHM_BITMAP EFI_TCG2_BOOT_HASH_ALG_SM3_256 = 0x00000010;

// HashLogExtendEvent flags.
inline constexpr UINT64 EFI_TCG2_EXTEND_ONLY = 0x0000000000000001;
// The data is hashed as a PE image, by the Authenticode rules that leave out the checksum and the
// signature, so it has to be a PE/COFF image and not arbitrary bytes.
inline constexpr UINT64 PE_COFF_IMAGE = 0x0000000000000010;

struct EFI_TCG2_VERSION {
  UINT8 Major;
  UINT8 Minor;
};

// Natural alignment is part of the layout, so this must not be packed. The first five bytes are
// followed by three of padding to put HashAlgorithmBitmap at 8; one byte after TPMPresentFlag and
// two after MaxResponseSize put ManufacturerID at 24.
struct EFI_TCG2_BOOT_SERVICE_CAPABILITY {
  UINT8 Size; // bytes the caller's structure holds; set to the bytes filled
  EFI_TCG2_VERSION StructureVersion;
  EFI_TCG2_VERSION ProtocolVersion;
  EFI_TCG2_EVENT_ALGORITHM_BITMAP HashAlgorithmBitmap;
  EFI_TCG2_EVENT_LOG_BITMAP SupportedEventLogs;
  BOOLEAN TPMPresentFlag;
  UINT16 MaxCommandSize;
  UINT16 MaxResponseSize;
  UINT32 ManufacturerID;
  UINT32 NumberOfPCRBanks;
  EFI_TCG2_EVENT_ALGORITHM_BITMAP ActivePcrBanks;
};
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, HashAlgorithmBitmap) == 8);
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, TPMPresentFlag) == 16);
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, ManufacturerID) == 24);
static_assert(sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY) == 36);

struct EFI_TCG2_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_CAPABILITY)(
    EFI_TCG2_PROTOCOL* This, EFI_TCG2_BOOT_SERVICE_CAPABILITY* ProtocolCapability);
// EventLogLastEntry receives the start of the last event, not the end of the log, so a reader has
// to add that event's own size to find where the log stops.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_EVENT_LOG)(EFI_TCG2_PROTOCOL* This,
                                                   EFI_TCG2_EVENT_LOG_FORMAT EventLogFormat,
                                                   EFI_PHYSICAL_ADDRESS* EventLogLocation,
                                                   EFI_PHYSICAL_ADDRESS* EventLogLastEntry,
                                                   BOOLEAN* EventLogTruncated);
// The PCR to extend is named in EfiTcgEvent's header, not in an argument. With
// EFI_TCG2_EXTEND_ONLY in Flags the PCR is extended but no event is logged.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_HASH_LOG_EXTEND_EVENT)(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                                           EFI_PHYSICAL_ADDRESS DataToHash,
                                                           UINT64 DataToHashLen,
                                                           EFI_TCG2_EVENT* EfiTcgEvent);
typedef EFI_STATUS(EFIAPI* EFI_TCG2_SUBMIT_COMMAND)(EFI_TCG2_PROTOCOL* This,
                                                    UINT32 InputParameterBlockSize,
                                                    UINT8* InputParameterBlock,
                                                    UINT32 OutputParameterBlockSize,
                                                    UINT8* OutputParameterBlock);
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL* This,
                                                          UINT32* ActivePcrBanks);
// Takes a bitmap of the algorithms above. The change is a request that takes effect after a
// restart, so GetActivePcrBanks still reports the old set until then.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_SET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL* This,
                                                          UINT32 ActivePcrBanks);
// Reports on a bank request carried out at an earlier restart. Response has a meaning only when
// OperationPresent is not 0.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS)(EFI_TCG2_PROTOCOL* This,
                                                                        UINT32* OperationPresent,
                                                                        UINT32* Response);

struct EFI_TCG2_PROTOCOL {
  EFI_TCG2_GET_CAPABILITY GetCapability;
  EFI_TCG2_GET_EVENT_LOG GetEventLog;
  EFI_TCG2_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
  EFI_TCG2_SUBMIT_COMMAND SubmitCommand;
  EFI_TCG2_GET_ACTIVE_PCR_BANKS GetActivePcrBanks;
  EFI_TCG2_SET_ACTIVE_PCR_BANKS SetActivePcrBanks;
  EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS GetResultOfSetActivePcrBanks;
};
// Two pointers precede it: 2 * 8 = 16.
static_assert(offsetof(EFI_TCG2_PROTOCOL, HashLogExtendEvent) == 16);
static_assert(sizeof(EFI_TCG2_PROTOCOL) == 56);

inline constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID = {
    0x607F766C, 0x7455, 0x42BE, {0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F}};
