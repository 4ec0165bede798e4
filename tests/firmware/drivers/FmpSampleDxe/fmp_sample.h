// The sample firmware-management driver's fixed identity and the record it writes for every
// image it receives: what a capsule for it carries and what a later boot reads back.
#pragma once

#include "common/firmware_services/efi_types.h"

// The one image: ImageIndex 1, ImageTypeId gFmpSampleImageTypeGuid (board_guids.h).
inline constexpr UINT8 FMP_SAMPLE_IMAGE_INDEX = 1;
inline constexpr UINT64 FMP_SAMPLE_HARDWARE_INSTANCE = 0x00000000F3A50001ULL;

// Records are variables "FmpSampleImage0000", "FmpSampleImage0001", ... (upper-case hex) under
// gFmpSampleRecordVariableGuid, non-volatile, numbered from the first free one.
inline constexpr UINTN FMP_SAMPLE_MAX_RECORDS = 256;
// At most this many leading bytes of an image are kept in its record.
inline constexpr UINT32 FMP_SAMPLE_STORED_BYTES_MAX = 1024;
inline constexpr UINT32 FMP_SAMPLE_RECORD_VERSION = 1;

// A record: this header, then StoredBytes bytes of the image from its start.
#pragma pack(push, 1)
struct FMP_SAMPLE_IMAGE_RECORD {
  UINT32 Version;   // FMP_SAMPLE_RECORD_VERSION
  UINT8 ImageIndex; // as SetImage received it
  UINT8 VendorCode; // 1 when SetImage received vendor code
  UINT16 Reserved;
  UINT64 ImageSize;   // as SetImage received it
  UINT32 ImageCrc32;  // CRC-32 (IEEE 802.3) of the whole image, 0 for an empty one
  UINT32 StoredBytes; // min(ImageSize, FMP_SAMPLE_STORED_BYTES_MAX)
};
#pragma pack(pop)
static_assert(sizeof(FMP_SAMPLE_IMAGE_RECORD) == 24);
static_assert(offsetof(FMP_SAMPLE_IMAGE_RECORD, ImageSize) == 8);
static_assert(offsetof(FMP_SAMPLE_IMAGE_RECORD, ImageCrc32) == 16);
static_assert(offsetof(FMP_SAMPLE_IMAGE_RECORD, StoredBytes) == 20);
