// Capsule layouts: the header that opens every capsule and its flags, UpdateCapsule's
// scatter-gather list, the firmware-management capsule body and payload header, the
// capsule-report result record and the system resource table the OS reads.
#pragma once

#include "common/firmware_services/efi_time.h"

struct EFI_CAPSULE_HEADER {
  EFI_GUID CapsuleGuid; // selects how the capsule is handled
  UINT32 HeaderSize;    // bytes from the capsule's start to its body
  UINT32 Flags;
  UINT32 CapsuleImageSize; // the whole capsule, header included
};
static_assert(sizeof(EFI_CAPSULE_HEADER) == 28);
static_assert(offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize) == 24);

// Capsule header flags: kept in memory across a warm reset for the next boot, its address put in
// the configuration table there, and the reset made by UpdateCapsule itself.
inline constexpr UINT32 CAPSULE_FLAGS_PERSIST_ACROSS_RESET = 0x00010000;
inline constexpr UINT32 CAPSULE_FLAGS_POPULATE_SYSTEM_TABLE = 0x00020000;
inline constexpr UINT32 CAPSULE_FLAGS_INITIATE_RESET = 0x00040000;

// One entry of UpdateCapsule's scatter-gather list: Length bytes at DataBlock; Length 0 with a
// non-zero address continues the list there, Length 0 with address 0 ends it.
struct EFI_CAPSULE_BLOCK_DESCRIPTOR {
  UINT64 Length;
  EFI_PHYSICAL_ADDRESS DataBlockOrContinuation;
};
static_assert(sizeof(EFI_CAPSULE_BLOCK_DESCRIPTOR) == 16);

// Capsules whose payloads go to firmware-management protocol instances.
inline constexpr EFI_GUID EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID = {
    0x6DCBD5ED, 0xE82D, 0x4C44, {0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9, 0x2A}};

// Body of a firmware-management capsule: counts, then EmbeddedDriverCount + PayloadItemCount
// u64 item offsets from the body's start (drivers first).
#pragma pack(push, 1)
struct EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER {
  UINT32 Version;
  UINT16 EmbeddedDriverCount;
  UINT16 PayloadItemCount;
  // UINT64 ItemOffsetList[];
};
#pragma pack(pop)
static_assert(sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER) == 8);
static_assert(offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER, PayloadItemCount) == 6);

// One payload item's header. Version 1 ends after UpdateVendorCodeSize (32 bytes), version 2
// adds UpdateHardwareInstance (40), version 3 ImageCapsuleSupport (48). The image follows the
// header, then the vendor code.
#pragma pack(push, 1)
struct EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER {
  UINT32 Version;
  EFI_GUID UpdateImageTypeId;
  UINT8 UpdateImageIndex;
  UINT8 reserved_bytes[3];
  UINT32 UpdateImageSize;
  UINT32 UpdateVendorCodeSize;
  UINT64 UpdateHardwareInstance; // version 2 and later
  UINT64 ImageCapsuleSupport;    // version 3 and later
};
#pragma pack(pop)
static_assert(sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER) == 48);
static_assert(offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, UpdateImageIndex) == 20);
static_assert(offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, UpdateImageSize) == 24);
static_assert(offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, UpdateHardwareInstance) == 32);
static_assert(offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, ImageCapsuleSupport) == 40);
inline constexpr UINT32 EFI_FMP_CAPSULE_IMAGE_HEADER_V1_SIZE = 32;
inline constexpr UINT32 EFI_FMP_CAPSULE_IMAGE_HEADER_V2_SIZE = 40;
inline constexpr UINT32 EFI_FMP_CAPSULE_IMAGE_HEADER_V3_SIZE = 48;

// Capsule-report variables (Capsule####, CapsuleLast, CapsuleMax).
inline constexpr EFI_GUID EFI_CAPSULE_REPORT_GUID = {
    0x39B68C46, 0xF7FB, 0x441B, {0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3}};

// A result record: this header, the FMP part, then the capsule's file name and the target's
// device-path text, both NUL-terminated UCS-2.
#pragma pack(push, 1)
struct EFI_CAPSULE_RESULT_VARIABLE_HEADER {
  UINT32 VariableTotalSize;
  UINT32 Reserved;
  EFI_GUID CapsuleGuid;
  EFI_TIME CapsuleProcessed;
  EFI_STATUS CapsuleStatus;
};
struct EFI_CAPSULE_RESULT_VARIABLE_FMP {
  UINT16 Version;
  UINT8 PayloadIndex;
  UINT8 UpdateImageIndex;
  EFI_GUID UpdateImageTypeId;
  // CHAR16 CapsuleFileName[]; CHAR16 CapsuleTarget[];
};
#pragma pack(pop)
static_assert(sizeof(EFI_CAPSULE_RESULT_VARIABLE_HEADER) == 48);
static_assert(offsetof(EFI_CAPSULE_RESULT_VARIABLE_HEADER, CapsuleProcessed) == 24);
static_assert(offsetof(EFI_CAPSULE_RESULT_VARIABLE_HEADER, CapsuleStatus) == 40);
static_assert(sizeof(EFI_CAPSULE_RESULT_VARIABLE_FMP) == 20);
static_assert(offsetof(EFI_CAPSULE_RESULT_VARIABLE_FMP, UpdateImageTypeId) == 4);
inline constexpr UINT16 EFI_CAPSULE_RESULT_VARIABLE_FMP_VERSION = 1;

// EFI_SYSTEM_RESOURCE_TABLE, a configuration table: this header, then FwResourceCount entries.
inline constexpr EFI_GUID EFI_SYSTEM_RESOURCE_TABLE_GUID = {
    0xB122A263, 0x3661, 0x4F68, {0x99, 0x29, 0x78, 0xF8, 0xB0, 0xD6, 0x21, 0x80}};
inline constexpr UINT64 EFI_SYSTEM_RESOURCE_TABLE_FIRMWARE_RESOURCE_VERSION = 1;
#pragma pack(push, 1)
struct EFI_SYSTEM_RESOURCE_TABLE {
  UINT32 FwResourceCount;
  UINT32 FwResourceCountMax;
  UINT64 FwResourceVersion;
  // EFI_SYSTEM_RESOURCE_ENTRY Entries[];
};
struct EFI_SYSTEM_RESOURCE_ENTRY {
  EFI_GUID FwClass; // the firmware-management image type
  UINT32 FwType;
  UINT32 FwVersion;
  UINT32 LowestSupportedFwVersion;
  UINT32 CapsuleFlags;
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus;
};
#pragma pack(pop)
static_assert(sizeof(EFI_SYSTEM_RESOURCE_TABLE) == 16);
static_assert(sizeof(EFI_SYSTEM_RESOURCE_ENTRY) == 40);
static_assert(offsetof(EFI_SYSTEM_RESOURCE_ENTRY, FwVersion) == 20);
static_assert(offsetof(EFI_SYSTEM_RESOURCE_ENTRY, LastAttemptStatus) == 36);
inline constexpr UINT32 ESRT_FW_TYPE_UNKNOWN = 0;
inline constexpr UINT32 ESRT_FW_TYPE_SYSTEMFIRMWARE = 1;
inline constexpr UINT32 ESRT_FW_TYPE_DEVICEFIRMWARE = 2;
inline constexpr UINT32 ESRT_FW_TYPE_UEFIDRIVER = 3;
