// Standard SMBIOS structures the board driver builds: Processor Information (type 4) and Cache
// Information (type 7).
#pragma once

#include "common/firmware_services/protocols/smbios.h"

inline constexpr EFI_SMBIOS_TYPE SMBIOS_TYPE_BIOS_INFORMATION = 0;
inline constexpr EFI_SMBIOS_TYPE SMBIOS_TYPE_PROCESSOR_INFORMATION = 4;
inline constexpr EFI_SMBIOS_TYPE SMBIOS_TYPE_CACHE_INFORMATION = 7;

// BIOS information (type 0): the embedded-controller firmware release, from SMBIOS 2.4 on.
inline constexpr UINTN SMBIOS_TYPE0_EC_FIRMWARE_MAJOR_OFFSET = 22;
inline constexpr UINTN SMBIOS_TYPE0_EC_FIRMWARE_MINOR_OFFSET = 23;

typedef UINT8 SMBIOS_TABLE_STRING; // string number, 1-based; 0 = none

// Processor Information's conventions: a cache handle of 0xFFFF means no such cache; a family
// beyond one byte reads 0xFE there and lives in Processor Family 2; a core, enabled-core or
// thread count of 256 or more reads 0xFF in its byte and lives in its "2" field.
inline constexpr UINT16 SMBIOS_TYPE4_NO_CACHE_HANDLE = 0xFFFF;
inline constexpr UINT8 SMBIOS_TYPE4_FAMILY_IN_FAMILY2 = 0xFE;
inline constexpr UINT8 SMBIOS_TYPE4_COUNT_IN_COUNT2 = 0xFF;

#pragma pack(push, 1)
// Processor Information, as laid out from SMBIOS 3.0 on (48 bytes).
struct SMBIOS_TABLE_TYPE4 {
  EFI_SMBIOS_TABLE_HEADER Hdr;
  SMBIOS_TABLE_STRING Socket;
  UINT8 ProcessorType;
  UINT8 ProcessorFamily;
  SMBIOS_TABLE_STRING ProcessorManufacturer;
  UINT64 ProcessorId;
  SMBIOS_TABLE_STRING ProcessorVersion;
  UINT8 Voltage;
  UINT16 ExternalClock;
  UINT16 MaxSpeed;
  UINT16 CurrentSpeed;
  UINT8 Status;
  UINT8 ProcessorUpgrade;
  UINT16 L1CacheHandle;
  UINT16 L2CacheHandle;
  UINT16 L3CacheHandle;
  SMBIOS_TABLE_STRING SerialNumber;
  SMBIOS_TABLE_STRING AssetTag;
  SMBIOS_TABLE_STRING PartNumber;
  UINT8 CoreCount;
  UINT8 EnabledCoreCount;
  UINT8 ThreadCount;
  UINT16 ProcessorCharacteristics;
  UINT16 ProcessorFamily2;
  UINT16 CoreCount2;
  UINT16 EnabledCoreCount2;
  UINT16 ThreadCount2;
};

// Cache Information; the two 32-bit sizes exist from SMBIOS 3.1 on (27 bytes, else 19).
struct SMBIOS_TABLE_TYPE7 {
  EFI_SMBIOS_TABLE_HEADER Hdr;
  SMBIOS_TABLE_STRING SocketDesignation;
  UINT16 CacheConfiguration; // bits 2:0: level - 1
  UINT16 MaximumCacheSize;
  UINT16 InstalledSize;
  UINT16 SupportedSRAMType;
  UINT16 CurrentSRAMType;
  UINT8 CacheSpeed;
  UINT8 ErrorCorrectionType;
  UINT8 SystemCacheType;
  UINT8 Associativity;
  UINT32 MaximumCacheSize2;
  UINT32 InstalledSize2;
};
#pragma pack(pop)
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ProcessorId) == 8);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ProcessorVersion) == 16);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, L1CacheHandle) == 26);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, SerialNumber) == 32);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, CoreCount) == 35);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ProcessorCharacteristics) == 38);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ProcessorFamily2) == 40);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ThreadCount2) == 46);
static_assert(sizeof(SMBIOS_TABLE_TYPE4) == 48);
static_assert(offsetof(SMBIOS_TABLE_TYPE7, CacheConfiguration) == 5);
static_assert(offsetof(SMBIOS_TABLE_TYPE7, CacheSpeed) == 15);
static_assert(offsetof(SMBIOS_TABLE_TYPE7, MaximumCacheSize2) == 19);
static_assert(sizeof(SMBIOS_TABLE_TYPE7) == 27);

// Formatted length of a type-7 structure without the two 32-bit sizes (before SMBIOS 3.1).
inline constexpr UINT8 SMBIOS_TYPE7_SHORT_LENGTH = offsetof(SMBIOS_TABLE_TYPE7, MaximumCacheSize2);
