// TCG event-log layouts: the TPM 2.0 event handed to EFI_TCG2_PROTOCOL, the TPM 1.2 PCR event
// handed to EFI_TCG_PROTOCOL, and the crypto-agile log of the PC client firmware profile.
#pragma once

#include "common/firmware_services/efi_types.h"

typedef UINT32 TCG_PCRINDEX;
typedef UINT32 TCG_EVENTTYPE;
typedef UINT32 TCG_ALGORITHM_ID;
typedef UINT16 TPM_ALG_ID;

// Event types of the PC client event log.
inline constexpr TCG_EVENTTYPE EV_NO_ACTION = 0x00000003;
inline constexpr TCG_EVENTTYPE EV_SEPARATOR = 0x00000004;
inline constexpr TCG_EVENTTYPE EV_EFI_ACTION = 0x80000007;

// Algorithm of the TPM 1.2 protocol's hash.
inline constexpr TCG_ALGORITHM_ID TCG_ALG_SHA = 0x00000004;
inline constexpr UINTN SHA1_DIGEST_SIZE = 20;

// TPM 2.0 hash algorithm identifiers and digest sizes.
inline constexpr TPM_ALG_ID TPM_ALG_SHA1 = 0x0004;
inline constexpr TPM_ALG_ID TPM_ALG_SHA256 = 0x000B;
inline constexpr TPM_ALG_ID TPM_ALG_SHA384 = 0x000C;
inline constexpr TPM_ALG_ID TPM_ALG_SHA512 = 0x000D;
inline constexpr TPM_ALG_ID TPM_ALG_SM3_256 = 0x0012;
inline constexpr TPM_ALG_ID TPM_ALG_NULL = 0x0010;
inline constexpr UINTN SHA256_DIGEST_SIZE = 32;
inline constexpr UINTN SHA384_DIGEST_SIZE = 48;
inline constexpr UINTN SHA512_DIGEST_SIZE = 64;
inline constexpr UINTN SM3_256_DIGEST_SIZE = 32;

inline constexpr UINT16 EFI_TCG2_EVENT_HEADER_VERSION = 1;

// The first event of a crypto-agile log: in PCR 0, of type EV_NO_ACTION, in the TPM 1.2 form.
inline constexpr CHAR8 TCG_EFI_SPEC_ID_EVENT_SIGNATURE_03[16] = "Spec ID Event03";
inline constexpr UINT32 TCG_PLATFORM_TYPE_CLIENT = 0;
inline constexpr UINT8 TCG_EFI_SPEC_ID_EVENT_MAJOR_VERSION = 2;
inline constexpr UINT8 TCG_EFI_SPEC_ID_EVENT_MINOR_VERSION = 0;
inline constexpr UINT8 TCG_EFI_SPEC_ID_EVENT_ERRATA = 2;
inline constexpr UINT8 TCG_EFI_SPEC_ID_EVENT_UINTN_SIZE_64 = 2; // in UINT32 units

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

// The fixed start of the Spec ID event's data; then NumberOfAlgorithms algorithm sizes, a
// vendor-information size byte and that many bytes.
struct TCG_EfiSpecIDEventStruct {
  UINT8 Signature[16];
  UINT32 PlatformClass;
  UINT8 SpecVersionMinor;
  UINT8 SpecVersionMajor;
  UINT8 SpecErrata;
  UINT8 UintnSize;
  UINT32 NumberOfAlgorithms;
};

struct TCG_EfiSpecIdEventAlgorithmSize {
  TPM_ALG_ID AlgorithmId;
  UINT16 DigestSize;
};

// The fixed start of a TCG_PCR_EVENT2 record; then Count digests (algorithm, digest bytes),
// the event size (u32) and the event data.
struct TCG_PCR_EVENT2_HEADER {
  TCG_PCRINDEX PCRIndex;
  TCG_EVENTTYPE EventType;
  UINT32 DigestCount;
};
#pragma pack(pop)
static_assert(sizeof(EFI_TCG2_EVENT_HEADER) == 14);
static_assert(offsetof(EFI_TCG2_EVENT, Header) == 4);
static_assert(offsetof(EFI_TCG2_EVENT, Event) == 18);
static_assert(offsetof(TCG_PCR_EVENT, Digest) == 8);
static_assert(offsetof(TCG_PCR_EVENT, EventSize) == 28);
static_assert(offsetof(TCG_PCR_EVENT, Event) == 32);
static_assert(sizeof(TCG_EfiSpecIDEventStruct) == 28);
static_assert(offsetof(TCG_EfiSpecIDEventStruct, NumberOfAlgorithms) == 24);
static_assert(sizeof(TCG_EfiSpecIdEventAlgorithmSize) == 4);
static_assert(sizeof(TCG_PCR_EVENT2_HEADER) == 12);
