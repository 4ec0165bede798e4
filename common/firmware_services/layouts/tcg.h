// TCG event-log layouts: the TPM 2.0 event handed to EFI_TCG2_PROTOCOL and the TPM 1.2 PCR
// event handed to EFI_TCG_PROTOCOL.
#pragma once

#include "common/firmware_services/efi_types.h"

typedef UINT32 TCG_PCRINDEX;
typedef UINT32 TCG_EVENTTYPE;
typedef UINT32 TCG_ALGORITHM_ID;

// Event types of the PC client event log.
inline constexpr TCG_EVENTTYPE EV_EFI_ACTION = 0x80000007;

// Algorithm of the TPM 1.2 protocol's hash.
inline constexpr TCG_ALGORITHM_ID TCG_ALG_SHA = 0x00000004;
inline constexpr UINTN SHA1_DIGEST_SIZE = 20;

inline constexpr UINT16 EFI_TCG2_EVENT_HEADER_VERSION = 1;

#pragma pack(push, 1)
struct EFI_TCG2_EVENT_HEADER {
  UINT32 HeaderSize; // bytes of this header
  UINT16 HeaderVersion;
  TCG_PCRINDEX PCRIndex;
  TCG_EVENTTYPE EventType;
};

// Size covers the whole event: this field, the header and the event data that follows.
struct EFI_TCG2_EVENT {
  UINT32 Size;
  EFI_TCG2_EVENT_HEADER Header;
  UINT8 Event[1];
};

struct TCG_DIGEST {
  UINT8 Digest[SHA1_DIGEST_SIZE];
};

struct TCG_PCR_EVENT {
  TCG_PCRINDEX PCRIndex;
  TCG_EVENTTYPE EventType;
  TCG_DIGEST Digest; // filled by the protocol
  UINT32 EventSize;
  UINT8 Event[1];
};
#pragma pack(pop)
static_assert(sizeof(EFI_TCG2_EVENT_HEADER) == 14);
static_assert(offsetof(EFI_TCG2_EVENT, Header) == 4);
static_assert(offsetof(EFI_TCG2_EVENT, Event) == 18);
static_assert(offsetof(TCG_PCR_EVENT, Digest) == 8);
static_assert(offsetof(TCG_PCR_EVENT, EventSize) == 28);
static_assert(offsetof(TCG_PCR_EVENT, Event) == 32);
