// Common Platform Error Record layouts: the record header, the section descriptor and the GUIDs
// that name error-record variables and the boot notification type.
#pragma once

#include "common/firmware_services/efi_types.h"

// Vendor GUID of the HwErrRec#### variables.
inline constexpr EFI_GUID EFI_HARDWARE_ERROR_VARIABLE = {
    0x414E6BDD, 0xE47B, 0x47CC, {0xB2, 0x44, 0xBB, 0x61, 0x02, 0x0C, 0xF5, 0x16}};
// Notification type of records created during boot.
inline constexpr EFI_GUID EFI_EVENT_NOTIFICATION_TYPE_BOOT_GUID = {
    0x3D61A466, 0xAB40, 0x409A, {0xA6, 0x98, 0xF3, 0x62, 0xD4, 0x64, 0xB3, 0x8F}};

// Stored little-endian, the value puts its low byte 0x43 first, so the record opens with the bytes
// 43 50 45 52, which read "CPER" in a dump.
inline constexpr UINT32 EFI_ERROR_RECORD_SIGNATURE_START = 0x52455043; // "CPER"
inline constexpr UINT32 EFI_ERROR_RECORD_SIGNATURE_END = 0xFFFFFFFF;
inline constexpr UINT16 EFI_ERROR_RECORD_REVISION = 0x0101;
inline constexpr UINT16 EFI_ERROR_SECTION_REVISION = 0x0100;
inline constexpr UINT32 EFI_GENERIC_ERROR_INFO = 3; // severity: informational
inline constexpr UINT32 EFI_ERROR_RECORD_HEADER_PLATFORM_ID_VALID = 0x1;
inline constexpr UINT32 EFI_ERROR_SECTION_FLAGS_PRIMARY = 0x1;

#pragma pack(push, 1)
// Time stamp: plain binary fields.
struct EFI_ERROR_TIME_STAMP {
  UINT8 Seconds;
  UINT8 Minutes;
  UINT8 Hours;
  UINT8 Flag;
  UINT8 Day;
  UINT8 Month;
  // The full year is split over two bytes: 2024 is Year 24 with Century 20.
  UINT8 Year;
  UINT8 Century;
};

// SectionCount section descriptors follow this header directly, and the section bodies come after
// them. With one section the descriptor takes bytes 128 to 199, so a body can start at 200 at the
// earliest.
struct EFI_COMMON_ERROR_RECORD_HEADER {
  UINT32 SignatureStart;
  UINT16 Revision;
  UINT32 SignatureEnd;
  UINT16 SectionCount;
  UINT32 ErrorSeverity;
  // PlatformID holds a meaningful value only when its bit is set here; a reader tests the bit
  // before using the field.
  UINT32 ValidationBits;
  // Counts the whole record in bytes: header, descriptors and section bodies.
  UINT32 RecordLength;
  EFI_ERROR_TIME_STAMP TimeStamp;
  EFI_GUID PlatformID;
  EFI_GUID PartitionID;
  EFI_GUID CreatorID;
  EFI_GUID NotificationType;
  UINT64 RecordID;
  UINT32 Flags;
  UINT64 PersistenceInfo;
  UINT8 Resv1[12];
};

struct EFI_ERROR_SECTION_DESCRIPTOR {
  // Measured from the start of the record header, not from this descriptor.
  UINT32 SectionOffset;
  UINT32 SectionLength;
  UINT16 Revision;
  UINT8 SecValidMask;
  UINT8 Resv1;
  UINT32 SectionFlags;
  EFI_GUID SectionType;
  EFI_GUID FruId;
  UINT32 Severity;
  CHAR8 FruString[20];
};
#pragma pack(pop)
static_assert(sizeof(EFI_ERROR_TIME_STAMP) == 8);
static_assert(sizeof(EFI_COMMON_ERROR_RECORD_HEADER) == 128);
static_assert(offsetof(EFI_COMMON_ERROR_RECORD_HEADER, RecordLength) == 20);
static_assert(offsetof(EFI_COMMON_ERROR_RECORD_HEADER, PlatformID) == 32);
static_assert(offsetof(EFI_COMMON_ERROR_RECORD_HEADER, NotificationType) == 80);
static_assert(offsetof(EFI_COMMON_ERROR_RECORD_HEADER, RecordID) == 96);
// RecordID ends at 104 and Flags at 108, so this 64-bit field is not 8-byte aligned; without the
// packing it would move to 112.
static_assert(offsetof(EFI_COMMON_ERROR_RECORD_HEADER, PersistenceInfo) == 108);
static_assert(sizeof(EFI_ERROR_SECTION_DESCRIPTOR) == 72);
static_assert(offsetof(EFI_ERROR_SECTION_DESCRIPTOR, SectionType) == 16);
static_assert(offsetof(EFI_ERROR_SECTION_DESCRIPTOR, Severity) == 48);
