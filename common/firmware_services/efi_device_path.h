// The generic device-path node header and the protocol that carries a path on a handle.
#pragma once

#include "common/firmware_services/efi_types.h"

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2]; // whole node, header included, little-endian
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

inline constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
inline constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
inline constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;

inline constexpr EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// Media node naming a file of a firmware volume by its GUID (type 4, subtype 6).
inline constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
inline constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
#pragma pack(push, 1)
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
#pragma pack(pop)
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20);
static_assert(offsetof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName) == 4);

// Media node naming a partition of a hard drive (type 4, subtype 1).
inline constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
#pragma pack(push, 1)
struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
};
#pragma pack(pop)
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42);
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, PartitionStart) == 8);
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, Signature) == 24);
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, MBRType) == 40);

// Hardware node with a vendor's GUID (type 1, subtype 4), for a device no standard node names.
inline constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
inline constexpr UINT8 HW_VENDOR_DP = 0x04;
#pragma pack(push, 1)
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
#pragma pack(pop)
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);
static_assert(offsetof(VENDOR_DEVICE_PATH, Guid) == 4);
